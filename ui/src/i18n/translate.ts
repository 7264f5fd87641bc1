// `t`: a key of the message table and, for a text with values, the values, to the text in one
// language.
import { chinese, english, type MessageKey, type Messages } from "./messages";
import type { Locale } from "./locale";

// The values a key's text takes: none for a plain text.
export type MessageArgs<K extends MessageKey> = Messages[K] extends (...args: infer A) => string ? A : [];

// The keys of plain texts, which take no values: for lists of labels.
export type TextKey = { [K in MessageKey]: Messages[K] extends string ? K : never }[MessageKey];

export type Translate = <K extends MessageKey>(key: K, ...args: MessageArgs<K>) => string;

function lookUp(table: Messages): Translate {
  return (key, ...args) => {
    const entry: unknown = table[key];
    return typeof entry === "function" ? (entry as (...values: unknown[]) => string)(...args) : String(entry);
  };
}

// One per language, made once, so that a component that receives `t` re-renders only when the
// language changes.
const TRANSLATORS: Readonly<Record<Locale, Translate>> = { en: lookUp(english), "zh-CN": lookUp(chinese) };

// The Chinese texts exactly when the language is "zh-CN".
export function translator(locale: Locale): Translate {
  return TRANSLATORS[locale === "zh-CN" ? "zh-CN" : "en"];
}
