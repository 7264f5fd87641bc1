import { describe, expect, it } from "vitest";
import { isTabPress, trappedTabTarget } from "../focusTrap";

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

describe("a Tab press", () => {
  it.each([
    ["Tab", "Tab", true],
    // Shift+Tab as the web view reports it.
    ["Unidentified", "Tab", true],
    ["Escape", "Escape", false],
    ["Unidentified", "KeyQ", false],
  ])("with the key %j and the code %j is Tab: %s", (key, code, expected) => {
    expect(isTabPress({ key, code })).toBe(expected);
  });
});
