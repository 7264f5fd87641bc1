// Keeping the keyboard focus inside a modal dialog.

// Where a Tab press (backwards with Shift) must send the focus so that it stays among the
// dialog's stops, in their order: from the last stop to the first, from the first back to the
// last, and from anywhere outside them into the dialog. Null where the web view's own order
// moves the focus to the next stop anyway; also when the dialog has no stop at all.
export function trappedTabTarget<T>(stops: readonly T[], current: T | null, backwards: boolean): T | null {
  if (stops.length === 0) return null;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const at = current === null ? -1 : stops.indexOf(current);
  if (at < 0) return backwards ? last : first;
  if (backwards) return at === 0 ? last : null;
  return at === stops.length - 1 ? first : null;
}

// Whether a key press is Tab. The web view reports Shift+Tab with the key "Unidentified" (the
// keyboard map turns it into a key of its own), so the physical key decides.
export function isTabPress(event: { key: string; code: string }): boolean {
  return event.key === "Tab" || event.code === "Tab";
}
