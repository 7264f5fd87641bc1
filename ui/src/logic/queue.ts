// The compression queue and every change made to it. Changes are actions of one reducer, so each
// is applied to the queue of the moment it runs: an answer that arrives after an await never
// overwrites rows that were added, removed or changed meanwhile.
import type { CompressionProgress, CompressionResult } from "../api/types";
import { baseName } from "./format";

export type QueueStatus = "ready" | "processing" | "done" | "error";

export interface QueueItem {
  path: string;
  name: string;
  size: number;
  status: QueueStatus;
  outputBytes?: number;
  outputPath?: string;
  imagesProcessed?: number;
  targetDpi?: number;
  strategy?: string;
  durationMs?: number;
  imagesSeen?: number;
  imagesDownsampled?: number;
  usedOriginal?: boolean;
  error?: string;
  errorCode?: string;
}

// Shown for a failed file whose result carries no error text, in every language: the row keeps
// it as data, like a backend text.
export const FAILED_TEXT = "Processing failed";

export type QueueAction =
  // Paths kept by addToQueue with the sizes that inspect_files answered.
  | { type: "add"; paths: readonly string[]; sizes: Readonly<Record<string, number>> }
  | { type: "progress"; progress: CompressionProgress }
  // A batch starts: its rows are ready again and forget their earlier results.
  | { type: "reset"; paths: readonly string[] }
  | { type: "remove"; path: string }
  | { type: "clear" }
  // Takes the row at `from` out and inserts it at `to` of the shortened queue.
  | { type: "move"; from: number; to: number };

// Keeps the paths whose lower-cased text ends in ".pdf", in their order.
export function pdfPaths(paths: readonly string[]): string[] {
  return paths.filter((path) => path.toLowerCase().endsWith(".pdf"));
}

// Rows for the paths that the queue does not hold yet, compared without letter case. A path
// named twice in one addition becomes one row.
export function addRows(
  queue: readonly QueueItem[],
  paths: readonly string[],
  sizes: Readonly<Record<string, number>>,
): QueueItem[] {
  const seen = new Set(queue.map((item) => item.path.toLowerCase()));
  const added: QueueItem[] = [];
  for (const path of paths) {
    const key = path.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    const size = sizes[path];
    added.push({ path, name: baseName(path), size: typeof size === "number" ? size : 0, status: "ready" });
  }
  return added.length === 0 ? (queue as QueueItem[]) : [...queue, ...added];
}

function withoutResult(item: QueueItem): QueueItem {
  return { path: item.path, name: item.name, size: item.size, status: "ready" };
}

function present<T>(value: T | null | undefined): T | undefined {
  return value === null ? undefined : value;
}

// A row after its file's result: "done" with the result's figures, or "error" with its text.
export function applyResult(item: QueueItem, result: CompressionResult): QueueItem {
  if (result.success) {
    const next: QueueItem = {
      ...item,
      status: "done",
      imagesProcessed: result.imagesProcessed,
      durationMs: result.durationMs,
      imagesSeen: result.imagesSeen,
      imagesDownsampled: result.imagesDownsampled,
      usedOriginal: result.usedOriginal,
    };
    next.outputBytes = present(result.outputBytes);
    next.outputPath = present(result.outputPath);
    next.targetDpi = present(result.targetDpi);
    next.strategy = present(result.strategy);
    return dropAbsent(next);
  }
  return dropAbsent({
    ...item,
    status: "error",
    error: result.error ?? FAILED_TEXT,
    errorCode: present(result.errorCode),
  });
}

// Members set to undefined are left out, so a row reads the same however it was built.
function dropAbsent(item: QueueItem): QueueItem {
  for (const key of Object.keys(item) as (keyof QueueItem)[]) {
    if (item[key] === undefined) delete item[key];
  }
  return item;
}

// Every row whose path equals the event's path exactly (letter case counts) follows the event;
// an event for no row changes nothing, and the unchanged rows keep their identity.
export function applyProgress(queue: readonly QueueItem[], progress: CompressionProgress): QueueItem[] {
  let changed = false;
  const next = queue.map((item) => {
    if (item.path !== progress.inputPath) return item;
    changed = true;
    return progress.result ? applyResult(item, progress.result) : { ...item, status: "processing" as const };
  });
  return changed ? next : (queue as QueueItem[]);
}

export function queueReducer(queue: QueueItem[], action: QueueAction): QueueItem[] {
  switch (action.type) {
    case "add":
      return addRows(queue, action.paths, action.sizes);
    case "progress":
      return applyProgress(queue, action.progress);
    case "reset": {
      const paths = new Set(action.paths);
      return queue.map((item) => (paths.has(item.path) ? withoutResult(item) : item));
    }
    case "remove":
      return queue.filter((item) => item.path !== action.path);
    case "clear":
      return [];
    case "move": {
      const { from, to } = action;
      if (from === to || from < 0 || from >= queue.length || to < 0 || to >= queue.length) return queue;
      const next = queue.filter((_, index) => index !== from);
      next.splice(to, 0, queue[from]);
      return next;
    }
  }
}

// The paths a batch sends: the failed rows for a retry, else every row, in queue order.
export function batchPaths(queue: readonly QueueItem[], retry: boolean): string[] {
  return queue.filter((item) => !retry || item.status === "error").map((item) => item.path);
}

export function hasStatus(queue: readonly QueueItem[], status: QueueStatus): boolean {
  return queue.some((item) => item.status === status);
}

// Rows that a batch has finished with, whether done or failed.
export function finishedCount(queue: readonly QueueItem[]): number {
  return queue.filter((item) => item.status === "done" || item.status === "error").length;
}

export function totalSize(queue: readonly QueueItem[]): number {
  return queue.reduce((sum, item) => sum + item.size, 0);
}

// The result bar's totals over every row; a row without an output counts its own size.
export function queueTotals(queue: readonly QueueItem[]): { input: number; output: number } {
  let input = 0;
  let output = 0;
  for (const item of queue) {
    input += item.size;
    output += item.outputBytes ?? item.size;
  }
  return { input, output };
}
