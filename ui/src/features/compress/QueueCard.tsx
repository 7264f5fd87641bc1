import { CircleCheck, FolderOpen, Plus, RotateCcw, Trash2, type LucideIcon } from "lucide-react";
import { memo, useEffect, useState } from "react";
import type { Translate } from "../../i18n";
import type { BlockList } from "../../lib/blockList";
import { formatBytes, savedPercent } from "../../lib/format";
import { finishedCount, type QueueItem, type QueueTotals } from "../../lib/queue";
import { QueueList } from "./QueueList";

export interface QueueCardProps {
  t: Translate;
  queue: BlockList<QueueItem>;
  totals: QueueTotals;
  draggingOver: boolean;
  running: boolean;
  cancelPending: boolean;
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

// Whole seconds since the line appeared (it shows exactly while the running flag is on),
// refreshed every second; the tick re-renders this line alone.
function useElapsedSeconds(): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    const started = Date.now();
    const timer = window.setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => window.clearInterval(timer);
  }, []);
  return seconds;
}

function RunningLine({
  t,
  rows,
  totals,
  cancelPending,
}: {
  t: Translate;
  rows: number;
  totals: QueueTotals;
  cancelPending: boolean;
}) {
  const elapsedSeconds = useElapsedSeconds();
  const finished = finishedCount(totals);
  const text = t("runningLine", finished, rows, elapsedSeconds) + (cancelPending ? t("waitingForStage") : "");
  const share = rows === 0 ? 0 : (finished / rows) * 100;
  return (
    <div className="running-line">
      <span className="running-text">{text}</span>
      <div
        className="progress-track"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={rows}
        aria-valuenow={finished}
      >
        <div className="progress-fill" style={{ width: `${share}%` }} />
      </div>
    </div>
  );
}

function ResultBar({
  t,
  totals,
  lastRunMs,
  outputDir,
  onOpenResult,
}: Pick<QueueCardProps, "t" | "totals" | "lastRunMs" | "outputDir" | "onOpenResult">) {
  const { inputBytes: input, outputBytes: output } = totals;
  const line = `${formatBytes(input)} → ${formatBytes(output)} · ${t("savedBytes", formatBytes(Math.max(0, input - output)))} · ${t("duration", (lastRunMs / 1000).toFixed(1))}`;
  return (
    <div className="result-bar">
      <span className="result-check" aria-hidden="true">
        <CircleCheck size={22} />
      </span>
      <div className="result-text">
        <strong>{t("completed", totals.counts.done)}</strong>
        <span>{line}</span>
      </div>
      <strong className="result-saved">{t("saved", String(savedPercent(input, output)))}</strong>
      <button
        type="button"
        className="secondary-button"
        onClick={() => outputDir !== "" && onOpenResult(outputDir, true)}
      >
        <FolderOpen size={15} aria-hidden="true" />
        {t("openOutput")}
      </button>
    </div>
  );
}

// One of the queue's actions: unavailable while a batch runs.
function QueueAction({
  icon: Icon,
  label,
  className = "secondary-button",
  running,
  onClick,
}: {
  icon: LucideIcon;
  label: string;
  className?: string;
  running: boolean;
  onClick: () => void;
}) {
  return (
    <button type="button" className={className} disabled={running} onClick={onClick}>
      <Icon size={15} aria-hidden="true" />
      {label}
    </button>
  );
}

// The queue's title and actions: they change when files come or go, or a batch starts or ends,
// never with a batch's progress, so a progress event leaves them as drawn.
const QueueHead = memo(function QueueHead({
  t,
  rows,
  inputBytes,
  hasFailed,
  running,
  ...props
}: Pick<QueueCardProps, "t" | "running" | "onAddMore" | "onAddFolder" | "onRetryFailed" | "onClear"> & {
  rows: number;
  inputBytes: number;
  hasFailed: boolean;
}) {
  return (
    <div className="queue-head">
      <div className="queue-title">
        <h2>{t("queue")}</h2>
        <span>{t("queueSummary", rows, formatBytes(inputBytes))}</span>
      </div>
      <div className="queue-actions">
        <QueueAction icon={Plus} label={t("addMore")} running={running} onClick={props.onAddMore} />
        <QueueAction icon={FolderOpen} label={t("addFolder")} running={running} onClick={props.onAddFolder} />
        {hasFailed && (
          <QueueAction
            icon={RotateCcw}
            label={t("retryFailed")}
            className="secondary-button retry"
            running={running}
            onClick={props.onRetryFailed}
          />
        )}
        <QueueAction
          icon={Trash2}
          label={t("clear")}
          className="secondary-button quiet"
          running={running}
          onClick={props.onClear}
        />
      </div>
    </div>
  );
});

// The queue while it has rows: its head with the queue actions, the rows, and the running line
// or the result bar under them. Counts and totals come kept up to date with the queue, so no
// render walks every row.
export function QueueCard(props: QueueCardProps) {
  const { t, queue, totals, draggingOver, running } = props;
  return (
    <section className={draggingOver ? "queue-card dragging" : "queue-card"} aria-label={t("queue")}>
      <QueueHead
        t={t}
        rows={queue.length}
        inputBytes={totals.inputBytes}
        hasFailed={totals.counts.error > 0}
        running={running}
        onAddMore={props.onAddMore}
        onAddFolder={props.onAddFolder}
        onRetryFailed={props.onRetryFailed}
        onClear={props.onClear}
      />
      <QueueList
        t={t}
        queue={queue}
        running={running}
        onOpenResult={props.onOpenResult}
        onRemove={props.onRemove}
        onCompare={props.onCompare}
      />
      {running && (
        <RunningLine t={t} rows={queue.length} totals={totals} cancelPending={props.cancelPending} />
      )}
      {!running && totals.counts.done > 0 && <ResultBar {...props} />}
    </section>
  );
}
