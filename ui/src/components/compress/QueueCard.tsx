import { CircleCheck, FolderOpen, Plus, RotateCcw, Trash2 } from "lucide-react";
import { pick, type Locale, type Messages } from "../../i18n";
import { formatBytes, savedPercent } from "../../logic/format";
import { finishedCount, hasStatus, queueTotals, totalSize, type QueueItem } from "../../logic/queue";
import { QueueRow } from "./QueueRow";

export interface QueueCardProps {
  t: Messages;
  locale: Locale;
  queue: readonly QueueItem[];
  draggingOver: boolean;
  running: boolean;
  cancelPending: boolean;
  elapsedSeconds: number;
  lastRunMs: number;
  outputDir: string;
  onAddMore: () => void;
  onAddFolder: () => void;
  onRetryFailed: () => void;
  onClear: () => void;
  onRemove: (path: string) => void;
  onOpenResult: (path: string, reveal: boolean) => void;
  onCompare?: (item: QueueItem) => void;
}

function RunningLine({ locale, queue, cancelPending, elapsedSeconds }: Pick<QueueCardProps, "locale" | "queue" | "cancelPending" | "elapsedSeconds">) {
  const finished = finishedCount(queue);
  const rows = queue.length;
  const text =
    pick(locale, `Processed ${finished}/${rows} · ${elapsedSeconds}s`, `已处理 ${finished}/${rows} · ${elapsedSeconds} 秒`) +
    (cancelPending ? pick(locale, " · Waiting for current stage", " · 等待当前处理阶段结束") : "");
  const share = rows === 0 ? 0 : (finished / rows) * 100;
  return (
    <div className="running-line">
      <span className="running-text">{text}</span>
      <div className="progress-track" role="progressbar" aria-valuemin={0} aria-valuemax={rows} aria-valuenow={finished}>
        <div className="progress-fill" style={{ width: `${share}%` }} />
      </div>
    </div>
  );
}

function ResultBar({ t, queue, lastRunMs, outputDir, onOpenResult }: Pick<QueueCardProps, "t" | "queue" | "lastRunMs" | "outputDir" | "onOpenResult">) {
  const { input, output } = queueTotals(queue);
  const done = queue.filter((item) => item.status === "done").length;
  const line = `${formatBytes(input)} → ${formatBytes(output)} · ${t.savedBytes(formatBytes(Math.max(0, input - output)))} · ${t.duration((lastRunMs / 1000).toFixed(1))}`;
  return (
    <div className="result-bar">
      <span className="result-check" aria-hidden="true">
        <CircleCheck size={22} />
      </span>
      <div className="result-text">
        <strong>{t.completed(done)}</strong>
        <span>{line}</span>
      </div>
      <strong className="result-saved">{t.saved(String(savedPercent(input, output)))}</strong>
      <button type="button" className="secondary-button" onClick={() => outputDir !== "" && onOpenResult(outputDir, true)}>
        <FolderOpen size={15} aria-hidden="true" />
        {t.openOutput}
      </button>
    </div>
  );
}

// The queue while it has rows: its head with the queue actions, the rows, and the running line
// or the result bar under them.
export function QueueCard(props: QueueCardProps) {
  const { t, locale, queue, draggingOver, running, onRemove, onOpenResult, onCompare } = props;
  return (
    <section className={draggingOver ? "queue-card dragging" : "queue-card"} aria-label={t.queue}>
      <div className="queue-head">
        <div className="queue-title">
          <h2>{t.queue}</h2>
          <span>{t.queueSummary(queue.length, formatBytes(totalSize(queue)))}</span>
        </div>
        <div className="queue-actions">
          <button type="button" className="secondary-button" disabled={running} onClick={props.onAddMore}>
            <Plus size={15} aria-hidden="true" />
            {t.addMore}
          </button>
          <button type="button" className="secondary-button" disabled={running} onClick={props.onAddFolder}>
            <FolderOpen size={15} aria-hidden="true" />
            {t.addFolder}
          </button>
          {hasStatus(queue, "error") && (
            <button type="button" className="secondary-button retry" disabled={running} onClick={props.onRetryFailed}>
              <RotateCcw size={15} aria-hidden="true" />
              {t.retryFailed}
            </button>
          )}
          <button type="button" className="secondary-button quiet" disabled={running} onClick={props.onClear}>
            <Trash2 size={15} aria-hidden="true" />
            {t.clear}
          </button>
        </div>
      </div>
      <ul className="queue-list">
        {queue.map((item) => (
          <QueueRow
            key={item.path}
            item={item}
            t={t}
            locale={locale}
            running={running}
            onOpenResult={onOpenResult}
            onRemove={onRemove}
            onCompare={onCompare}
          />
        ))}
      </ul>
      {running && <RunningLine locale={locale} queue={queue} cancelPending={props.cancelPending} elapsedSeconds={props.elapsedSeconds} />}
      {!running && hasStatus(queue, "done") && <ResultBar {...props} />}
    </section>
  );
}
