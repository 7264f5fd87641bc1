// The interface language as it is stored.

export type Locale = "en" | "zh-CN";

export const LOCALE_KEY = "tarnwick.locale";

// Exactly "zh-CN" or "en" is taken; anything else, also a different letter case, is English.
export function storedLocale(storage: Pick<Storage, "getItem">): Locale {
  let value: string | null = null;
  try {
    value = storage.getItem(LOCALE_KEY);
  } catch {
    // Storage that cannot be read counts as nothing stored.
  }
  return value === "zh-CN" ? "zh-CN" : "en";
}
