// The one result text of every tool action (an output path, or "ERROR: " and the error text)
// and the flag that is on while a tool action runs. Shared by the tool screens, the page
// organiser, the target-size action and the About screen; a change of screen keeps both.
import { useCallback, useMemo, useState } from "react";
import { reasonText } from "../api/errorText";
import { errorResult } from "../lib/toolResult";
import { useCell } from "../hooks/useCell";

export interface ToolState {
  result: string;
  busy: boolean;
  setResult: (text: string) => void;
  // Runs one tool action in the frame every action shares: nothing when another action runs;
  // else the busy flag on and the result emptied, then the result that `work` answers (left
  // empty when it answers nothing), or "ERROR: " and the failure's text (passed through
  // `errorText`, which by default keeps it whole); the busy flag off at the end.
  runAction: (work: () => Promise<string | void>, errorText?: (text: string) => string) => Promise<void>;
}

export function useToolState(): ToolState {
  const [result, setResult] = useState("");
  const busy = useCell(false);
  const { get: isBusy, set: setBusy } = busy;

  const runAction = useCallback(
    async (work: () => Promise<string | void>, errorText: (text: string) => string = (text) => text) => {
      // Two quick clicks start one action: the second sees the flag the first has just set.
      if (isBusy()) return;
      setBusy(true);
      setResult("");
      try {
        const answer = await work();
        if (typeof answer === "string") setResult(answer);
      } catch (reason) {
        setResult(errorResult(errorText(reasonText(reason))));
      } finally {
        setBusy(false);
      }
    },
    [isBusy, setBusy],
  );

  return useMemo(() => ({ result, busy: busy.value, setResult, runAction }), [result, busy.value, runAction]);
}
