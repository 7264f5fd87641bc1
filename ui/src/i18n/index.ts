// Every text of the page comes from the one message table, read through `t`: the key and, for a
// text with values, the values. Texts that come from the program (errors, paths, versions) are
// shown as they arrive and never pass through here.
export { LOCALE_KEY, storedLocale, type Locale } from "./locale";
export { LocaleProvider, useLatestT, useLocale, useT } from "./LocaleProvider";
export type { MessageKey, Messages } from "./messages";
export { translator, type MessageArgs, type TextKey, type Translate } from "./translate";
