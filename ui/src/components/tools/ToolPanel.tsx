import type { ReactNode } from "react";
import { useT } from "../../i18n";
import { useOutputFolder, useQueueFiles, useTools } from "../../state/PageState";
import { AddPdfButton } from "./AddPdfButton";
import { OutputFolderButton } from "./OutputFolderButton";
import { ToolFileList, type LineDrag } from "./ToolFileList";
import { ToolResultLine } from "./ToolResultLine";
import "./tools.css";

export interface ToolPanelProps {
  title: string;
  help: string;
  // The screen's own controls, between the introduction and the buttons.
  children?: ReactNode;
  // Fewest rows the Run button needs (two for a merge).
  minimumRows: number;
  drag?: LineDrag;
  onRun: () => void;
}

// The panel that merge, split and organise share: the queue as a numbered list with the
// per-file passwords, the buttons and the result line.
export function ToolPanel(props: ToolPanelProps) {
  const t = useT();
  const { files } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { busy } = useTools();
  const runDisabled = busy || files.length < Math.max(1, props.minimumRows) || outputDir === "";
  return (
    <section className="pdf-tool-panel" aria-busy={busy}>
      <span className="tool-pill">{t("localPdfTool")}</span>
      <h2>{props.title}</h2>
      <p className="tool-help">{props.help}</p>
      {props.children}
      <div className="tool-buttons">
        <AddPdfButton />
        <OutputFolderButton />
        <button
          type="button"
          className="tool-button primary run"
          disabled={runDisabled}
          onClick={props.onRun}
        >
          {busy ? t("working") : t("runTool")}
        </button>
      </div>
      <ToolFileList drag={props.drag} />
      <ToolResultLine form="panel" />
    </section>
  );
}
