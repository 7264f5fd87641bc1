import { useCallback, useRef, useState } from "react";
import { errorResult, isErrorResult, reasonText } from "../logic/toolResult";

export { isErrorResult };

// The one result text of every tool action (an output path, or "ERROR: " and the error text)
// and the flag that is on while a tool action runs. Shared by the tool screens, the page
// organiser, the target-size action and the About screen; a change of screen keeps both.
export interface ToolState {
  result: string;
  busy: boolean;
  setResult: (text: string) => void;
  setBusy: (busy: boolean) => void;
  // Runs one tool action in the frame every action shares: nothing when another action runs;
  // else the busy flag on and the result emptied, then the result that `work` answers (left
  // empty when it answers nothing), or "ERROR: " and the failure's text (passed through
  // `errorText`, which by default keeps it whole); the busy flag off at the end.
  runAction: (work: () => Promise<string | void>, errorText?: (text: string) => string) => Promise<void>;
}

export function useToolState(): ToolState {
  const [result, setResult] = useState("");
  const [busy, setBusyState] = useState(false);
  // Read by handlers without waiting for a render, so that two quick clicks start one action.
  const busyRef = useRef(false);
  const setBusy = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusyState(value);
  }, []);

  const runAction = useCallback(
    async (work: () => Promise<string | void>, errorText: (text: string) => string = (text) => text) => {
      if (busyRef.current) return;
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
    [setBusy],
  );

  return { result, busy, setResult, setBusy, runAction };
}
