// The one result text that every tool action leaves behind: an output path, or "ERROR: "
// followed by an error text.

const ERROR_PREFIX = "ERROR: ";

export function errorResult(text: string): string {
  return ERROR_PREFIX + text;
}

export function isErrorResult(result: string): boolean {
  return result.startsWith("ERROR:");
}

// How the merge, split and organise panels word a result: a path as it is; an error as the
// "Processing failed" label, a full-width colon and the rest after "ERROR:", blank included.
export function panelResultText(result: string, failedLabel: string): string {
  return isErrorResult(result) ? `${failedLabel}：${result.slice(6)}` : result;
}
