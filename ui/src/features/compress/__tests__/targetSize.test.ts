import { describe, expect, it } from "vitest";
import { hasTarget, targetSize } from "../targetSize";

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
