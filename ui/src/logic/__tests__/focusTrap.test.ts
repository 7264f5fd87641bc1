import { describe, expect, it } from "vitest";
import { trappedTabTarget } from "../focusTrap";

describe("a Tab press inside a modal dialog", () => {
  const stops = ["close", "pages", "more"];
  it.each([
    ["forward from the last stop", "more", false, "close"],
    ["backward from the first stop", "close", true, "more"],
    ["forward in the middle", "close", false, null],
    ["backward in the middle", "more", true, null],
    ["forward from outside the stops", "notice", false, "close"],
    ["backward from outside the stops", "notice", true, "more"],
    ["forward with nothing focused", null, false, "close"],
  ] as const)("%s", (_, current, backwards, expected) => {
    expect(trappedTabTarget(stops, current, backwards)).toBe(expected);
  });

  it("stays on a single stop both ways and has nowhere to go without one", () => {
    expect(trappedTabTarget(["close"], "close", false)).toBe("close");
    expect(trappedTabTarget(["close"], "close", true)).toBe("close");
    expect(trappedTabTarget([], "close", false)).toBeNull();
  });
});
