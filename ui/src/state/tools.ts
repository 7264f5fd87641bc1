import { useState } from "react";

// The one result text of every tool action (an output path, or "ERROR: " and the error text)
// and the flag that is on while a tool action runs. Shared by the tool screens, the page
// organiser, the target-size action and the About screen; a change of screen keeps both.
export interface ToolState {
  result: string;
  busy: boolean;
  setResult: (text: string) => void;
  setBusy: (busy: boolean) => void;
}

export function useToolState(): ToolState {
  const [result, setResult] = useState("");
  const [busy, setBusy] = useState(false);
  return { result, busy, setResult, setBusy };
}

// A result is an error exactly when it begins with "ERROR:".
export function isErrorResult(result: string): boolean {
  return result.startsWith("ERROR:");
}
