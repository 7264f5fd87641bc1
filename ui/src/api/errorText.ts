// The texts of failures as the page shows them.

// The text of a rejected call: the shell rejects with a string; anything else is unexpected
// and shown as well as it can be.
export function reasonText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// Backend error texts carry a machine code before a vertical bar ("invalid_pdf|Input is not a
// PDF file"); people are shown what follows the last bar, or the whole text when it has none.
export function afterLastBar(text: string): string {
  return text.slice(text.lastIndexOf("|") + 1);
}
