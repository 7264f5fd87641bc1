// The keys the page keeps in the web view's local storage (the language's is i18n's), and
// reading and writing them where storage may refuse.
export const STORAGE_KEYS = {
  outputDir: "tarnwick.outputDir",
  quality: "tarnwick.quality",
  advancedEnabled: "tarnwick.advancedEnabled",
  advanced: "tarnwick.advanced",
  history: "tarnwick.history",
} as const;

// Null when nothing is stored or storage cannot be read.
export function readStored(storage: Pick<Storage, "getItem">, key: string): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

// Writes the value, or removes the key for null; a refusal is only logged.
export function store(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch (error) {
    console.error(`could not store ${key}`, error);
  }
}

// Removes the stored settings and the history, so that the next start reads the defaults. The
// language stays: it is read as one of two words and cannot be in a shape the page fails on.
export function clearStoredSettings(storage: Pick<Storage, "removeItem">): void {
  for (const key of Object.values(STORAGE_KEYS)) {
    try {
      storage.removeItem(key);
    } catch (error) {
      console.error(`could not remove ${key}`, error);
    }
  }
}
