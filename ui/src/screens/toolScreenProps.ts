import type { Dispatch } from "react";
import type { Locale, Messages } from "../i18n";
import type { FilePasswords } from "../logic/passwords";
import type { QueueAction, QueueItem } from "../logic/queue";
import type { ToolContext } from "../state/toolScreens";

// What every tool screen receives from the top-level view.
export interface ToolScreenProps {
  t: Messages;
  locale: Locale;
  queue: readonly QueueItem[];
  dispatchQueue: Dispatch<QueueAction>;
  outputDir: string;
  filePasswords: FilePasswords;
  setFilePassword: (path: string, password: string) => void;
  result: string;
  busy: boolean;
  // The shared state as the actions read it.
  context: ToolContext;
  openPdfDialog: () => void;
  pickOutputFolder: () => void;
  // Shows a path in the file browser.
  reveal: (path: string) => void;
}

// The parts of the shared panel that come straight from the screen's props.
export function panelProps(props: ToolScreenProps) {
  return {
    t: props.t,
    locale: props.locale,
    queue: props.queue,
    outputDir: props.outputDir,
    busy: props.busy,
    result: props.result,
    filePasswords: props.filePasswords,
    onAddPdf: props.openPdfDialog,
    onPickOutput: props.pickOutputFolder,
    onFilePassword: props.setFilePassword,
    onReveal: props.reveal,
  };
}
