import { CircleAlert, CircleCheck } from "lucide-react";
import { useT } from "../../i18n";
import { showResult } from "../../api/openResult";
import { isErrorResult, panelResultText } from "../../lib/toolResult";
import { useTools } from "../../state/PageState";

interface Props {
  // "panel": an error reads "Processing failed：…" (merge, split, organise); "raw": the result
  // exactly as it stands (convert, privacy).
  form: "panel" | "raw";
}

// The result of the last tool action: green for a path, which a click shows in the file
// browser; red for an error, which a click leaves alone.
export function ToolResultLine({ form }: Props) {
  const t = useT();
  const { result } = useTools();
  if (result === "") return null;
  const error = isErrorResult(result);
  const text = form === "panel" ? panelResultText(result, t("toolError")) : result;
  return (
    <button
      type="button"
      className={error ? "tool-result error" : "tool-result"}
      onClick={() => {
        if (!error) showResult(result, true);
      }}
    >
      {error ? <CircleAlert size={16} aria-hidden="true" /> : <CircleCheck size={16} aria-hidden="true" />}
      <span>{text}</span>
    </button>
  );
}
