// The About screen's one action of its own: writing the diagnostics file into the output
// folder. Its answer goes to the tool result that every screen shares.
import { useCallback } from "react";
import { exportDiagnostics } from "../api/client";

export function useDiagnosticsExport(outputDir: string, setResult: (text: string) => void): () => void {
  // No busy state: each click writes one more file (a numbered name when the first is taken).
  return useCallback(() => {
    if (!outputDir) return;
    exportDiagnostics(outputDir).then(
      (path) => setResult(path),
      (error: unknown) => setResult(`ERROR: ${typeof error === "string" ? error : String(error)}`),
    );
  }, [outputDir, setResult]);
}
