import { X } from "lucide-react";

// The page's one message that belongs to no row or result line; a click anywhere on it clears it.
export function Notice({ text, onClear }: { text: string; onClear: () => void }) {
  if (text === "") return null;
  return (
    <button type="button" className="app-notice" role="status" onClick={onClear}>
      <span>{text}</span>
      <X size={15} aria-hidden="true" />
    </button>
  );
}
