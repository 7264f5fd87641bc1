import { describe, expect, it } from "vitest";
import { historyMode, historyTime, recentBatches } from "../historyRows";

describe("recent batches", () => {
  it.each([
    [0, 0],
    [1, 1],
    [8, 8],
    [12, 8],
    [50, 8],
  ])("of %i stored lists the newest %i", (stored, shown) => {
    const history = Array.from({ length: stored }, (_, i) => ({ id: `batch-${i}` }));
    const recent = recentBatches(history);
    expect(recent).toHaveLength(shown);
    expect(recent[0]).toBe(history[0]);
    expect(recent.at(-1)).toBe(history[shown - 1]);
  });
});

describe("history row", () => {
  it.each([
    ["custom", "Custom"],
    ["balanced", "Balanced"],
    ["high", "High"],
    ["smallest", "Smallest"],
    ["", ""],
    ["émigré", "Émigré"],
  ])("mode %j reads %j", (mode, shown) => {
    expect(historyMode(mode)).toBe(shown);
  });

  it("reads a stored mode that is not text", () => {
    expect(historyMode(undefined as unknown as string)).toBe("");
    expect(historyMode(7 as unknown as string)).toBe("7");
  });

  const at = "2026-03-05T14:07:09.120Z";
  it("formats the two languages differently and keeps the local time", () => {
    const english = historyTime(at, "en");
    const chinese = historyTime(at, "zh-CN");
    expect(english).not.toBe(chinese);
    expect(english).toContain(String(new Date(at).getFullYear()));
    expect(chinese).toMatch(/2026\/3\/5/);
  });

  it.each(["yesterday", "", "2026-13-40T00:00:00.000Z"])("shows an unreadable time %j as stored", (bad) => {
    expect(historyTime(bad, "en")).toBe(bad);
  });
});
