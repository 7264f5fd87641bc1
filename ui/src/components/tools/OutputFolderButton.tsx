import { FolderOpen } from "lucide-react";
import type { Messages } from "../../i18n";

interface Props {
  t: Messages;
  outputDir: string;
  onPick: () => void;
}

// The output folder, or the invitation to choose one; a click opens the folder dialog.
export function OutputFolderButton({ t, outputDir, onPick }: Props) {
  return (
    <button type="button" className="tool-button output" title={outputDir || undefined} onClick={onPick}>
      <FolderOpen size={16} aria-hidden="true" />
      <span className="tool-button-text">{outputDir || t.chooseFolder}</span>
    </button>
  );
}
