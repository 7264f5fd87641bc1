import { X } from "lucide-react";
import { useEffect, useRef, type RefObject } from "react";
import type { Translate } from "../../i18n";
import { isTabPress, trappedTabTarget } from "./focusTrap";
import type { Comparison } from "./useTargetCompare";
import "./comparison.css";

interface Props {
  t: Translate;
  comparison: Comparison;
  onClose: () => void;
}

function Cell({ picture, t }: { picture: string | null | undefined; t: Translate }) {
  return (
    <div className="comparison-cell">
      {picture ? (
        <img src={picture} alt="" decoding="async" />
      ) : (
        <span className="comparison-missing">{t("previewUnavailable")}</span>
      )}
    </div>
  );
}

// The elements inside `root` that Tab stops at, in document order.
function tabStops(root: HTMLElement): HTMLElement[] {
  const candidates = root.querySelectorAll<HTMLElement>(
    "button, [href], input, select, textarea, [tabindex]",
  );
  return [...candidates].filter(
    (element) => element.tabIndex >= 0 && !(element as HTMLButtonElement).disabled,
  );
}

// While the dialog is open the page behind it cannot be reached: the focus starts on the close
// button, Tab and Shift+Tab go round the dialog's own stops, Escape closes it, and the focus
// then goes back to its opener.
function useModalFocus(
  dialog: RefObject<HTMLDivElement | null>,
  start: RefObject<HTMLElement | null>,
  onClose: () => void,
  opener: HTMLElement | null,
) {
  useEffect(() => {
    start.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        onClose();
        return;
      }
      if (!isTabPress(event) || !dialog.current) return;
      const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      const target = trappedTabTarget(tabStops(dialog.current), focused, event.shiftKey);
      if (target) {
        event.preventDefault();
        target.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (opener?.isConnected) opener.focus();
    };
  }, [dialog, start, onClose, opener]);
}

// The first pages of a compressed row before and after, side by side, paired by position.
export function ComparisonDialog({ t, comparison, onClose }: Props) {
  const dialog = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  useModalFocus(dialog, closeButton, onClose, comparison.opener);
  const title = t("comparisonTitle");
  const blocks = Math.max(comparison.before.length, comparison.after.length);
  return (
    <div
      className="comparison-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="comparison-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        ref={dialog}
        tabIndex={-1}
      >
        <header className="comparison-head">
          <div>
            <strong>{title}</strong>
            <span>{comparison.name}</span>
          </div>
          <button
            type="button"
            className="icon-button"
            aria-label={t("close")}
            onClick={onClose}
            ref={closeButton}
          >
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="comparison-columns">
          <span>{t("original")}</span>
          <span>{t("compressed")}</span>
        </div>
        {/* A stop of its own, so that the keyboard can scroll the pages. */}
        <div className="comparison-pages" tabIndex={0}>
          {Array.from({ length: blocks }, (_, i) => (
            <div className="comparison-block" key={i}>
              <Cell picture={comparison.before[i]} t={t} />
              <Cell picture={comparison.after[i]} t={t} />
              <span className="comparison-page">{t("comparisonPage", i + 1)}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
