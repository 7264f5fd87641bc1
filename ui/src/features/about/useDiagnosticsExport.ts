// The About screen's one action of its own: writing the diagnostics file into the output
// folder. Its answer goes to the tool result that every screen shares.
import { useCallback } from "react";
import { exportDiagnostics } from "../../api/client";
import { reasonText } from "../../api/errorText";
import { errorResult } from "../../lib/toolResult";
import { useOutputFolder, useTools } from "../../state/PageState";

export function useDiagnosticsExport(): () => void {
  const { outputDir } = useOutputFolder();
  const { setResult } = useTools();
  // No busy state: each click writes one more file (a numbered name when the first is taken).
  return useCallback(() => {
    if (!outputDir) return;
    exportDiagnostics(outputDir).then(
      (path) => setResult(path),
      (error: unknown) => setResult(errorResult(reasonText(error))),
    );
  }, [outputDir, setResult]);
}
