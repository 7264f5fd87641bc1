import { Plus } from "lucide-react";
import type { ReactNode } from "react";
import type { Locale, Messages } from "../../i18n";
import type { FilePasswords } from "../../logic/passwords";
import type { QueueItem } from "../../logic/queue";
import { OutputFolderButton } from "./OutputFolderButton";
import { ToolFileList, type LineDrag } from "./ToolFileList";
import { ToolResultLine } from "./ToolResultLine";

export interface ToolPanelProps {
  t: Messages;
  locale: Locale;
  title: string;
  help: string;
  // The screen's own controls, between the introduction and the buttons.
  children?: ReactNode;
  queue: readonly QueueItem[];
  outputDir: string;
  busy: boolean;
  // Fewest rows the Run button needs (two for a merge).
  minimumRows: number;
  result: string;
  filePasswords: FilePasswords;
  drag?: LineDrag;
  onAddPdf: () => void;
  onPickOutput: () => void;
  onRun: () => void;
  onFilePassword: (path: string, password: string) => void;
  onReveal: (path: string) => void;
}

// The panel that merge, split and organise share.
export function ToolPanel(props: ToolPanelProps) {
  const { t, busy } = props;
  const runDisabled = busy || props.queue.length < Math.max(1, props.minimumRows) || props.outputDir === "";
  return (
    <section className="pdf-tool-panel" aria-busy={busy}>
      <span className="tool-pill">{t.localPdfTool}</span>
      <h2>{props.title}</h2>
      <p className="tool-help">{props.help}</p>
      {props.children}
      <div className="tool-buttons">
        <button type="button" className="tool-button" onClick={props.onAddPdf}>
          <Plus size={16} aria-hidden="true" />
          {t.addPdf}
        </button>
        <OutputFolderButton t={t} outputDir={props.outputDir} onPick={props.onPickOutput} />
        <button type="button" className="tool-button primary run" disabled={runDisabled} onClick={props.onRun}>
          {busy ? t.working : t.runTool}
        </button>
      </div>
      <ToolFileList
        locale={props.locale}
        queue={props.queue}
        filePasswords={props.filePasswords}
        onFilePassword={props.onFilePassword}
        drag={props.drag}
      />
      <ToolResultLine result={props.result} form="panel" failedLabel={t.toolError} onReveal={props.onReveal} />
    </section>
  );
}
