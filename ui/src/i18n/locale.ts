// The interface language and the window title that follows it.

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

export function windowTitle(locale: Locale): string {
  return locale === "zh-CN" ? "Tarnwick · PDF 处理" : "Tarnwick · PDF Processing";
}
