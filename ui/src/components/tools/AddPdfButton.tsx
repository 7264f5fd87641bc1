import { Plus } from "lucide-react";
import { useT } from "../../i18n";
import { useQueueFiles } from "../../state/PageState";

// Opens the dialog for PDFs; the chosen ones join the queue.
export function AddPdfButton() {
  const t = useT();
  const { openPdfDialog } = useQueueFiles();
  return (
    <button type="button" className="tool-button" onClick={() => void openPdfDialog()}>
      <Plus size={16} aria-hidden="true" />
      {t("addPdf")}
    </button>
  );
}
