import { describe, expect, it } from "vitest";
import type { CompressionResult } from "../../api/types";
import {
  addToHistory,
  HISTORY_LIMIT,
  historyEntry,
  newId,
  parseHistory,
  type HistoryEntry,
} from "../history";

function result(inputBytes: number, outputBytes: number | null, success: boolean): CompressionResult {
  return {
    inputPath: "/in.pdf",
    outputPath: success ? "/out/in-compressed.pdf" : null,
    inputBytes,
    outputBytes,
    savedPercent: null,
    success,
    error: success ? null : "boom",
    imagesProcessed: 0,
    targetDpi: null,
    strategy: null,
    errorCode: success ? null : "processing_error",
    durationMs: 5,
    imagesSeen: 0,
    imagesDownsampled: 0,
    usedOriginal: false,
  };
}

const AT = new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6));

describe("historyEntry", () => {
  it.each([
    ["an empty answer", [], { files: 0, succeeded: 0, inputBytes: 0, outputBytes: 0 }],
    [
      "two successes",
      [result(100, 40, true), result(50, 50, true)],
      { files: 2, succeeded: 2, inputBytes: 150, outputBytes: 90 },
    ],
    // A failure without an output counts its input size on both sides.
    [
      "a failure among successes",
      [result(100, 40, true), result(70, null, false)],
      { files: 2, succeeded: 1, inputBytes: 170, outputBytes: 110 },
    ],
  ])("%s", (_, results, counts) => {
    expect(historyEntry(results, "custom", AT, "id-1")).toEqual({
      id: "id-1",
      at: "2026-01-02T03:04:05.006Z",
      mode: "custom",
      ...counts,
    });
  });

  it("keeps its members in the stored order", () => {
    expect(Object.keys(historyEntry([], "balanced", AT, "x"))).toEqual([
      "id",
      "at",
      "files",
      "succeeded",
      "inputBytes",
      "outputBytes",
      "mode",
    ]);
  });
});

describe("addToHistory", () => {
  const entry = (n: number): HistoryEntry => ({ ...historyEntry([], "high", AT, `id-${n}`) });

  it("puts the new entry first and cuts the list at its first 50", () => {
    let history: HistoryEntry[] = [];
    for (let n = 1; n <= HISTORY_LIMIT + 1; ++n) history = addToHistory(history, entry(n));
    expect(history).toHaveLength(50);
    expect(history[0].id).toBe("id-51");
    expect(history[49].id).toBe("id-2");
  });
});

describe("parseHistory", () => {
  const stored = {
    id: "a",
    at: "2026-01-02T03:04:05.006Z",
    files: 2,
    succeeded: 1,
    inputBytes: 10,
    outputBytes: 7,
    mode: "high",
  };
  const json = (value: unknown) => JSON.stringify(value);

  it.each([
    ["absent", null, []],
    ["not JSON", "[{", []],
    ["an object", '{"id":"x"}', []],
    ["JSON null", "null", []],
    ["an entry", json([stored]), [stored]],
    // An unreadable time is still text: the list shows it as stored.
    [
      "an entry whose time is no date",
      json([{ ...stored, at: "yesterday" }]),
      [{ ...stored, at: "yesterday" }],
    ],
    ["an entry with an extra member, which goes", json([{ ...stored, note: {} }]), [stored]],
  ])("%s", (_, text, expected) => {
    expect(parseHistory(text)).toEqual(expected);
  });

  // Entries that the list cannot show are dropped; the others keep their order.
  it.each([
    ["null", null],
    ["text", "entry"],
    ["a number", 7],
    ["an array", [stored]],
    ["an entry without members", {}],
    ["an entry without an id", { ...stored, id: undefined }],
    ["an id that is a number", { ...stored, id: 5 }],
    ["a time that is null", { ...stored, at: null }],
    ["a count as text", { ...stored, files: "2" }],
    ["a count that is an object", { ...stored, succeeded: {} }],
    ["an overflowing size", { ...stored, inputBytes: Infinity }],
    ["a size that is null", { ...stored, outputBytes: null }],
    ["a mode that is an object", { ...stored, mode: { word: "high" } }],
    ["a mode that is null", { ...stored, mode: null }],
  ])("drops %s", (_, bad) => {
    const second = { ...stored, id: "b" };
    // 1e999 does not survive JSON.stringify, so the text is written by hand around it.
    const text = `[${json(stored)},${json(bad).replace('"inputBytes":null', '"inputBytes":1e999')},${json(second)}]`;
    expect(parseHistory(text)).toEqual([stored, second]);
  });
});

describe("newId", () => {
  it("makes distinct lower-case version 4 UUIDs, also without randomUUID", () => {
    const shape = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
    const original = crypto.randomUUID;
    const ids = [newId()];
    try {
      (crypto as { randomUUID?: unknown }).randomUUID = undefined;
      ids.push(newId(), newId());
    } finally {
      (crypto as { randomUUID?: unknown }).randomUUID = original;
    }
    for (const id of ids) expect(id).toMatch(shape);
    expect(new Set(ids).size).toBe(3);
  });
});
