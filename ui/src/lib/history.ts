// The history of finished batches, newest first, kept in local storage.
import type { CompressionResult } from "../api/types";
import { isFiniteNumber } from "./stored";

export interface HistoryEntry {
  id: string;
  at: string;
  files: number;
  succeeded: number;
  inputBytes: number;
  outputBytes: number;
  mode: string;
}

export const HISTORY_LIMIT = 50;

// One stored entry with exactly the members the About screen shows, or null when one of them
// is missing or of another type (also null, or a number too large for JSON's doubles).
function storedEntry(value: unknown): HistoryEntry | null {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const { id, at, files, succeeded, inputBytes, outputBytes, mode } = value as Record<string, unknown>;
  if (typeof id !== "string" || typeof at !== "string" || typeof mode !== "string") return null;
  const counts = [files, succeeded, inputBytes, outputBytes];
  if (!counts.every(isFiniteNumber)) return null;
  return {
    id,
    at,
    files: files as number,
    succeeded: succeeded as number,
    inputBytes: inputBytes as number,
    outputBytes: outputBytes as number,
    mode,
  };
}

// Text that is not a JSON array gives an empty history; entries that cannot be shown are
// dropped, and the next batch stores the list without them.
export function parseHistory(text: string | null): HistoryEntry[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map(storedEntry).filter((entry) => entry !== null);
}

// A batch answer as one history entry. A cancelled batch answers only its started files, so
// the entry counts those; an empty answer makes an entry with 0 files.
export function historyEntry(
  results: readonly CompressionResult[],
  mode: string,
  at: Date,
  id: string,
): HistoryEntry {
  let succeeded = 0;
  let inputBytes = 0;
  let outputBytes = 0;
  for (const result of results) {
    if (result.success) succeeded += 1;
    inputBytes += result.inputBytes;
    outputBytes += result.outputBytes ?? result.inputBytes;
  }
  return { id, at: at.toISOString(), files: results.length, succeeded, inputBytes, outputBytes, mode };
}

export function addToHistory(history: readonly HistoryEntry[], entry: HistoryEntry): HistoryEntry[] {
  return [entry, ...history].slice(0, HISTORY_LIMIT);
}

// A random version 4 UUID in its lower-case 36-character form.
export function newId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
