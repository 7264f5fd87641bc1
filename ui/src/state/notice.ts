// The notice: the page's one message that belongs to no row or result line. Setting it replaces
// the text shown; it stays until it is cleared.
import { useCallback, useMemo, useState } from "react";
import { useLatestT, type MessageArgs, type MessageKey } from "../i18n";

// A message of the table by its key, written in the language shown when it is said; it keeps
// that language when the language changes later.
export type Say = <K extends MessageKey>(key: K, ...args: MessageArgs<K>) => void;

export interface NoticeState {
  text: string;
  say: Say;
  // A text of the program (an error text), shown as it is.
  show: (text: string) => void;
  clear: () => void;
}

export function useNoticeState(): NoticeState {
  const [text, setText] = useState("");
  const t = useLatestT();
  const say = useCallback<Say>((key, ...args) => setText(t(key, ...args)), [t]);
  const clear = useCallback(() => setText(""), []);
  return useMemo(() => ({ text, say, show: setText, clear }), [text, say, clear]);
}
