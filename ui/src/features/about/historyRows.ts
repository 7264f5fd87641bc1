// How the About screen lists recent batches: the newest few, each with its time in the
// interface language and its mode as a word.

// How many batches the About screen lists; the stored history keeps more.
export const RECENT_BATCHES = 8;

export function recentBatches<T>(history: readonly T[]): T[] {
  return history.slice(0, RECENT_BATCHES);
}

// The moment as a local date and time in the page's language ("en" or "zh-CN"). Stored
// entries are not validated, so a time that cannot be read is shown as it was stored.
export function historyTime(at: string, locale: string): string {
  const moment = new Date(at);
  if (typeof at !== "string" || Number.isNaN(moment.getTime())) return String(at ?? "");
  return moment.toLocaleString(locale);
}

// "custom" → "Custom", "high" → "High"; the same in both languages.
export function historyMode(mode: string): string {
  const text = typeof mode === "string" ? mode : String(mode ?? "");
  return text.charAt(0).toUpperCase() + text.slice(1);
}
