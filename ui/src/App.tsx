import { useLayoutEffect, useState } from "react";
import { setWindowTitle } from "./api/shell";
import { storedLocale, windowTitle, type Locale } from "./locale";

// The one top-level view; it owns all page state.
export function App() {
  const [locale] = useState<Locale>(() => storedLocale(window.localStorage));

  // Before the first paint, and after every change of language.
  useLayoutEffect(() => {
    const title = windowTitle(locale);
    document.documentElement.lang = locale;
    document.title = title;
    setWindowTitle(title).catch((error: unknown) => {
      console.error("could not set the window title", error);
    });
  }, [locale]);

  return <div className="app-shell" />;
}
