// Page lists as the user types them ("3,1,2,5-8") and the page groups of a split.

// One piece: digits, or digits, a hyphen and digits; nothing else (no sign, no inner blanks).
const PIECE = /^([0-9]+)(?:-([0-9]+))?$/;

// The pages that `text` names within a document of `count` pages, in the order written.
// Pieces are cut at commas and trimmed; empty pieces are skipped. A range is clamped to
// 1 … count (so "0-2" is 1, 2 and "5-3" is nothing); repeats stay and leading zeros are
// allowed. Answers null when a piece cannot be read.
export function parsePageList(text: string, count: number): number[] | null {
  const pages: number[] = [];
  for (const raw of text.split(",")) {
    const piece = raw.trim();
    if (piece === "") continue;
    const match = PIECE.exec(piece);
    if (!match) return null;
    const first = Number(match[1]);
    const last = match[2] === undefined ? first : Number(match[2]);
    for (let page = Math.max(first, 1); page <= Math.min(last, count); page++) pages.push(page);
  }
  return pages;
}

export type SplitMode = "each" | "fixed" | "ranges";

// The page groups that a split of a `count`-page document sends, one group per output file.
// `perFile` is taken as a whole number of at least 1 (a fractional field value would name
// pages the backend refuses). In "ranges" mode a blank text splits one file per page, as the
// screen's help line promises, and blank parts between semicolons are skipped; a part that
// names no page of the document gives an empty group, which the backend refuses with its own
// error. Answers null when a part cannot be read.
export function splitGroups(
  mode: SplitMode,
  count: number,
  perFile: number,
  rangesText: string,
): number[][] | null {
  if (mode === "fixed") return fixedGroups(count, Math.max(1, Math.floor(perFile) || 1));
  if (mode === "ranges" && rangesText.trim() !== "") return rangeGroups(rangesText, count);
  return fixedGroups(count, 1);
}

function fixedGroups(count: number, size: number): number[][] {
  const groups: number[][] = [];
  for (let first = 1; first <= count; first += size) {
    const group: number[] = [];
    for (let page = first; page <= Math.min(first + size - 1, count); page++) group.push(page);
    groups.push(group);
  }
  return groups;
}

function rangeGroups(text: string, count: number): number[][] | null {
  const groups: number[][] = [];
  for (const part of text.split(";")) {
    if (part.trim() === "") continue;
    const pages = parsePageList(part, count);
    if (pages === null) return null;
    groups.push(pages);
  }
  return groups;
}
