// Every text of the page: the message table by key, and inline pairs picked at their place of
// use. Texts that come from the program (errors, paths, versions) are shown as they arrive.
import { chinese, english, type Messages } from "./messages";
import type { Locale } from "./locale";

export { LOCALE_KEY, storedLocale, windowTitle, type Locale } from "./locale";
export type { MessageKey, Messages } from "./messages";

export function messagesFor(locale: Locale): Messages {
  return locale === "zh-CN" ? chinese : english;
}

// An inline pair: the Chinese text exactly when the language is "zh-CN".
export function pick<T>(locale: Locale, en: T, zh: T): T {
  return locale === "zh-CN" ? zh : en;
}
