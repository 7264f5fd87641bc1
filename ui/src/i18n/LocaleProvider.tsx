// The language of the page: read from storage at the first render, stored when the user picks
// one, and followed by the document's language and the window's title.
import {
  createContext,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useState,
  type ReactNode,
} from "react";
import { setWindowTitle } from "../api/shell";
import { useLatest } from "../hooks/useLatest";
import { LOCALE_KEY, storedLocale, type Locale } from "./locale";
import { translator, type Translate } from "./translate";

interface LocaleState {
  locale: Locale;
  chooseLocale: (locale: Locale) => void;
  // The texts of this render's language.
  t: Translate;
  // The texts of the language shown at the moment of the call: for a text built when an answer
  // arrives, which keeps that language afterwards.
  latestT: Translate;
}

const LocaleContext = createContext<LocaleState | null>(null);

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [locale, setLocale] = useState<Locale>(() => storedLocale(window.localStorage));
  const t = translator(locale);
  const current = useLatest(t);
  const latestT = useCallback<Translate>((key, ...args) => current.current(key, ...args), [current]);

  // Before the first paint, and after every change of language.
  useLayoutEffect(() => {
    const title = t("windowTitle");
    document.documentElement.lang = locale;
    document.title = title;
    setWindowTitle(title).catch((error: unknown) => {
      console.error("could not set the window title", error);
    });
  }, [locale, t]);

  const chooseLocale = useCallback((next: Locale) => {
    setLocale(next);
    try {
      window.localStorage.setItem(LOCALE_KEY, next);
    } catch (error) {
      console.error("could not store the language", error);
    }
  }, []);

  const value = useMemo(() => ({ locale, chooseLocale, t, latestT }), [locale, chooseLocale, t, latestT]);
  return <LocaleContext value={value}>{children}</LocaleContext>;
}

export function useLocale(): LocaleState {
  const state = useContext(LocaleContext);
  if (state === null) throw new Error("the language is read outside its provider");
  return state;
}

export function useT(): Translate {
  return useLocale().t;
}

export function useLatestT(): Translate {
  return useLocale().latestT;
}
