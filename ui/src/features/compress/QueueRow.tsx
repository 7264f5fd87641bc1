import { Check, ExternalLink, FileText, FolderSearch, LayoutGrid, Trash2, X } from "lucide-react";
import { memo } from "react";
import type { Translate } from "../../i18n";
import type { QueueItem } from "../../lib/queue";
import { detailLine, savedPill } from "./rows";

interface Props {
  item: QueueItem;
  // The row's place in the whole queue (from 1) and the queue's length, for assistive
  // technology: only the rows in view are in the document.
  position: number;
  setSize: number;
  t: Translate;
  running: boolean;
  onOpenResult: (path: string, reveal: boolean) => void;
  onRemove: (path: string) => void;
  // The before/after comparison of a done row; its button shows only when this is given.
  onCompare?: (item: QueueItem) => void;
}

function StatusBadge({ status }: { status: QueueItem["status"] }) {
  return (
    <span className={`status-badge ${status}`} aria-hidden="true">
      {status === "done" ? (
        <Check size={18} strokeWidth={3} />
      ) : status === "error" ? (
        <X size={18} strokeWidth={3} />
      ) : (
        <FileText size={17} />
      )}
    </span>
  );
}

// One line of the queue. Rows are keyed by path and memoised: a progress event re-renders only
// the row whose item changed.
export const QueueRow = memo(function QueueRow({
  item,
  position,
  setSize,
  t,
  running,
  onOpenResult,
  onRemove,
  onCompare,
}: Props) {
  const pill = savedPill(item);
  const output = item.status === "done" ? item.outputPath : undefined;
  return (
    <li
      className={`queue-row ${item.status}`}
      data-path={item.path}
      aria-posinset={position}
      aria-setsize={setSize}
    >
      <StatusBadge status={item.status} />
      <div className="row-text">
        <strong className="row-name" title={item.path}>
          {item.name}
        </strong>
        <span className="row-detail">{detailLine(item, t)}</span>
      </div>
      {pill !== null && <span className="saved-pill">{pill}</span>}
      {item.status === "processing" && (
        <span className="row-processing">
          <span className="pulse-dot" aria-hidden="true" />
          {t("processing")}
        </span>
      )}
      {output !== undefined && (
        <span className="row-actions">
          {onCompare && (
            <button
              type="button"
              className="icon-button"
              title={t("compareBeforeAfter")}
              aria-label={t("compareBeforeAfter")}
              onClick={() => onCompare(item)}
            >
              <LayoutGrid size={15} aria-hidden="true" />
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            title={t("openFile")}
            aria-label={t("openFile")}
            onClick={() => onOpenResult(output, false)}
          >
            <ExternalLink size={15} aria-hidden="true" />
          </button>
          <button
            type="button"
            className="icon-button"
            title={t("showInFolder")}
            aria-label={t("showInFolder")}
            onClick={() => onOpenResult(output, true)}
          >
            <FolderSearch size={15} aria-hidden="true" />
          </button>
        </span>
      )}
      {!running && (
        <button
          type="button"
          className="icon-button remove"
          title={t("remove")}
          aria-label={t("remove")}
          onClick={() => onRemove(item.path)}
        >
          <Trash2 size={15} aria-hidden="true" />
        </button>
      )}
    </li>
  );
});
