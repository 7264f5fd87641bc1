import { describe, expect, it } from "vitest";
import { afterLastBar, hasTarget, panelResultText, targetSize } from "../toolResult";

describe("result texts", () => {
  it.each<[string, string]>([
    ["/out/merged.pdf", "/out/merged.pdf"],
    ["ERROR: Error: Invalid page range", "Processing failed： Error: Invalid page range"],
    [
      "ERROR: encrypted_pdf|Password required",
      "Processing failed： encrypted_pdf|Password required",
    ],
  ])("the panel shows %j as %j", (result, shown) => {
    expect(panelResultText(result, "Processing failed")).toBe(shown);
  });

  it.each<[string, string]>([
    ["encrypted_pdf|Password required", "Password required"],
    ["a|b|c", "c"],
    ["no bar", "no bar"],
    ["trailing|", ""],
  ])("after the last bar of %j is %j", (text, tail) => {
    expect(afterLastBar(text)).toBe(tail);
  });
});

describe("target size", () => {
  it.each<[string, boolean]>([
    ["", false],
    ["0", false],
    ["0.0", false],
    ["abc", false],
    ["10", true],
    ["0.1", true],
    ["-1", true],
  ])("%j is a target: %s", (text, expected) => {
    expect(hasTarget(targetSize(text))).toBe(expected);
  });
});
