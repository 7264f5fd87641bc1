import { useLayoutEffect, useState } from "react";
import { setWindowTitle } from "./api/shell";
import { storedLocale, windowTitle, type Locale } from "./i18n";
import { useToolState } from "./state/tools";

// The seven screens, in the order of the side rail.
export const SCREENS = ["compress", "merge", "split", "organize", "convert", "privacy", "about"] as const;
export type Screen = (typeof SCREENS)[number];

// The one top-level view; it owns all page state. Each area keeps its state in a hook under
// state/ that is called here, so the state still has one owner and flows down as props.
export function App() {
  const [locale] = useState<Locale>(() => storedLocale(window.localStorage));
  const [screen] = useState<Screen>("compress");
  const tools = useToolState();

  // Before the first paint, and after every change of language.
  useLayoutEffect(() => {
    const title = windowTitle(locale);
    document.documentElement.lang = locale;
    document.title = title;
    setWindowTitle(title).catch((error: unknown) => {
      console.error("could not set the window title", error);
    });
  }, [locale]);

  return (
    <div className="app-shell">
      <aside className="side-rail" />
      <header className="topbar" />
      <main className={screen === "compress" ? "main-stage" : "main-stage tool-mode"}>
        {tools.result && <p className="tool-result">{tools.result}</p>}
      </main>
      <footer className="footer" />
    </div>
  );
}
