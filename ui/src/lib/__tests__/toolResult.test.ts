import { describe, expect, it } from "vitest";
import { panelResultText } from "../toolResult";

describe("result texts", () => {
  it.each<[string, string]>([
    ["/out/merged.pdf", "/out/merged.pdf"],
    ["ERROR: Error: Invalid page range", "Processing failed： Error: Invalid page range"],
    ["ERROR: encrypted_pdf|Password required", "Processing failed： encrypted_pdf|Password required"],
  ])("the panel shows %j as %j", (result, shown) => {
    expect(panelResultText(result, "Processing failed")).toBe(shown);
  });
});
