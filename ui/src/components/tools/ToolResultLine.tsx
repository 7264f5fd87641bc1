import { CircleAlert, CircleCheck } from "lucide-react";
import { isErrorResult, panelResultText } from "../../logic/toolResult";

interface Props {
  result: string;
  // "panel": an error reads "Processing failed：…" (merge, split, organise); "raw": the result
  // exactly as it stands (convert, privacy).
  form: "panel" | "raw";
  failedLabel: string;
  onReveal: (path: string) => void;
}

// The result of the last tool action: green for a path, which a click shows in the file
// browser; red for an error, which a click leaves alone.
export function ToolResultLine({ result, form, failedLabel, onReveal }: Props) {
  if (result === "") return null;
  const error = isErrorResult(result);
  const text = form === "panel" ? panelResultText(result, failedLabel) : result;
  return (
    <button
      type="button"
      className={error ? "tool-result error" : "tool-result"}
      onClick={() => {
        if (!error) onReveal(result);
      }}
    >
      {error ? <CircleAlert size={16} aria-hidden="true" /> : <CircleCheck size={16} aria-hidden="true" />}
      <span>{text}</span>
    </button>
  );
}
