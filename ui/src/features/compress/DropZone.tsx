import { FileDown, Plus, ShieldCheck } from "lucide-react";
import type { Translate } from "../../i18n";

interface Props {
  t: Translate;
  draggingOver: boolean;
  onOpen: () => void;
}

// The empty queue: one large button that opens the PDF dialog and takes dropped files.
export function DropZone({ t, draggingOver, onOpen }: Props) {
  return (
    <button type="button" className={draggingOver ? "dropzone dragging" : "dropzone"} onClick={onOpen}>
      <span className="dropzone-tile" aria-hidden="true">
        <FileDown size={30} />
      </span>
      <strong className="dropzone-title">{t("dropHere")}</strong>
      <span className="dropzone-hint">{t("selectFiles")}</span>
      <span className="dropzone-browse">
        <Plus size={15} aria-hidden="true" />
        {t("browse")}
      </span>
      <span className="dropzone-privacy">
        <ShieldCheck size={14} aria-hidden="true" />
        {t("noUploads")}
      </span>
    </button>
  );
}
