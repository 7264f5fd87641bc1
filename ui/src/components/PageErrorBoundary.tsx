// What the window shows when the page fails while rendering: instead of an empty window, a short
// panel that says so and offers to start again from the defaults.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { storedLocale, translator } from "../i18n";
import { clearStoredSettings } from "../state/storage";
import "./recovery.css";

interface Props {
  children: ReactNode;
  // Loads the page anew; the test gives a stand-in.
  reload?: () => void;
}

interface State {
  failed: boolean;
}

// React catches errors thrown while rendering only in a class component that has these methods.
export class PageErrorBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("the page failed while rendering", error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return <RecoveryPanel reload={this.props.reload ?? (() => window.location.reload())} />;
  }
}

function RecoveryPanel({ reload }: { reload: () => void }) {
  // The view that held the language has failed; the stored language is what it showed.
  const t = translator(storedLocale(window.localStorage));
  const reset = () => {
    clearStoredSettings(window.localStorage);
    reload();
  };
  return (
    <main className="recovery-panel">
      <section role="alert">
        <h1>{t("recoveryTitle")}</h1>
        <p>{t("recoveryText")}</p>
        <button type="button" onClick={reset}>
          {t("recoveryReset")}
        </button>
      </section>
    </main>
  );
}
