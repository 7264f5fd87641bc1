import { FolderOpen } from "lucide-react";
import { useT } from "../../i18n";
import { useOutputFolder } from "../../state/PageState";

// The output folder, or the invitation to choose one; a click opens the folder dialog.
export function OutputFolderButton() {
  const t = useT();
  const { outputDir, pickOutputFolder } = useOutputFolder();
  return (
    <button
      type="button"
      className="tool-button output"
      title={outputDir || undefined}
      onClick={() => void pickOutputFolder()}
    >
      <FolderOpen size={16} aria-hidden="true" />
      <span className="tool-button-text">{outputDir || t("chooseFolder")}</span>
    </button>
  );
}
