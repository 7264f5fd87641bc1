// What a value read back from local storage must be for the page to show it.

// A JSON number the page can print: JSON.parse turns a number beyond the doubles into Infinity.
export function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}
