// The one result text that every tool action leaves behind: an output path, or "ERROR: "
// followed by an error text.

const ERROR_PREFIX = "ERROR: ";

export function errorResult(text: string): string {
  return ERROR_PREFIX + text;
}

export function isErrorResult(result: string): boolean {
  return result.startsWith("ERROR:");
}

// The part of a backend error text after its last "|" (the code before it is for machines).
export function afterLastBar(text: string): string {
  return text.slice(text.lastIndexOf("|") + 1);
}

// How the merge, split and organise panels word a result: a path as it is; an error as the
// "Processing failed" label, a full-width colon and the rest after "ERROR:", blank included.
export function panelResultText(result: string, failedLabel: string): string {
  return isErrorResult(result) ? `${failedLabel}：${result.slice(6)}` : result;
}

// The text of a rejected call: the shell rejects with a string, anything else is unexpected.
export function reasonText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// The target size typed in mebibytes: an empty field is 0, text that is no number NaN; both
// mean no target.
export function targetSize(text: string): number {
  return text.trim() === "" ? 0 : Number(text);
}

export function hasTarget(size: number): boolean {
  return size !== 0 && !Number.isNaN(size);
}
