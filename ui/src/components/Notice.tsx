import { X } from "lucide-react";
import { useNotice } from "../state/PageState";

// The page's one message that belongs to no row or result line; a click anywhere on it clears
// it. The live region around it stays, so screen readers announce each new text.
export function Notice() {
  const { text, clear } = useNotice();
  return (
    <div aria-live="polite">
      {text !== "" && (
        <button type="button" className="app-notice" onClick={clear}>
          <span>{text}</span>
          <X size={15} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}
