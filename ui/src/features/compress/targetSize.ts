// The target size typed in mebibytes: an empty field is 0, text that is no number NaN; both
// mean no target.
export function targetSize(text: string): number {
  return text.trim() === "" ? 0 : Number(text);
}

export function hasTarget(size: number): boolean {
  return size !== 0 && !Number.isNaN(size);
}
