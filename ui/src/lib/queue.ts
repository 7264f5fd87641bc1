// The compression queue and every change made to it. Changes are actions of one reducer, so each
// is applied to the queue of the moment it runs: an answer that arrives after an await never
// overwrites rows that were added, removed or changed meanwhile.
import type { CompressionProgress, CompressionResult } from "../api/types";
import { type BlockList, blockListOf, toArray, withAppended, withChanges } from "./blockList";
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

// What the tool screens read of a row: the file itself, which a batch never changes.
export type QueueFile = Pick<QueueItem, "path" | "name" | "size">;

// Shown for a failed file whose result carries no error text, in every language: the row keeps
// it as data, like a backend text. It is the English text of the message "failed".
export const FAILED_TEXT = "Processing failed";

// The queue with what its readers need without a walk over every row: where each path stands,
// the lower-cased paths that an addition skips, and the counts and byte totals that the queue
// card shows. Every change keeps them up to date, so applying one progress event costs the same
// whether the queue holds ten rows or ten thousand.
export interface Queue {
  // The rows in blocks: a progress event copies the block of its row, not the whole queue.
  items: BlockList<QueueItem>;
  // The rows as files: a new list only when files are added, removed or moved, so that the
  // screens that show files are not drawn again for a batch's progress.
  files: readonly QueueFile[];
  // Row position of each path (exact text; the queue never holds one path twice).
  positions: ReadonlyMap<string, number>;
  // The rows' paths, lower-cased.
  keys: ReadonlySet<string>;
  totals: QueueTotals;
}

export interface QueueTotals {
  // Rows in each status.
  counts: Readonly<Record<QueueStatus, number>>;
  // Sum of the rows' sizes.
  inputBytes: number;
  // Sum of the rows' outputs; a row without one counts its own size.
  outputBytes: number;
}

export type QueueAction =
  // Paths kept by addToQueue with the sizes that inspect_files answered.
  | { type: "add"; paths: readonly string[]; sizes: Readonly<Record<string, number>> }
  // Events that arrived together, applied in their order as one change.
  | { type: "progress"; progress: readonly CompressionProgress[] }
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

const noRows = (): Record<QueueStatus, number> => ({ ready: 0, processing: 0, done: 0, error: 0 });

// Adds (sign 1) or takes away (sign -1) one row's share of the totals.
function count(totals: QueueTotals, item: QueueItem, sign: 1 | -1): QueueTotals {
  return {
    counts: { ...totals.counts, [item.status]: totals.counts[item.status] + sign },
    inputBytes: totals.inputBytes + sign * item.size,
    outputBytes: totals.outputBytes + sign * (item.outputBytes ?? item.size),
  };
}

function totalsOf(items: readonly QueueItem[]): QueueTotals {
  const counts = noRows();
  let inputBytes = 0;
  let outputBytes = 0;
  for (const item of items) {
    counts[item.status]++;
    inputBytes += item.size;
    outputBytes += item.outputBytes ?? item.size;
  }
  return { counts, inputBytes, outputBytes };
}

// The queue of these rows, its positions, keys and totals worked out once.
export function queueOf(items: readonly QueueItem[]): Queue {
  const positions = new Map<string, number>();
  const keys = new Set<string>();
  items.forEach((item, index) => {
    positions.set(item.path, index);
    keys.add(item.path.toLowerCase());
  });
  return { items: blockListOf(items), files: items, positions, keys, totals: totalsOf(items) };
}

export const emptyQueue: Queue = queueOf([]);

// Rows for the paths that the queue does not hold yet, compared without letter case, appended
// in one pass over the new paths. A path named twice in one addition becomes one row.
export function addRows(
  queue: Queue,
  paths: readonly string[],
  sizes: Readonly<Record<string, number>>,
): Queue {
  let keys: Set<string> | null = null;
  let positions: Map<string, number> | null = null;
  const added: QueueItem[] = [];
  let totals = queue.totals;
  for (const path of paths) {
    const key = path.toLowerCase();
    if ((keys ?? queue.keys).has(key)) continue;
    keys ??= new Set(queue.keys);
    positions ??= new Map(queue.positions);
    keys.add(key);
    positions.set(path, queue.items.length + added.length);
    const size = sizes[path];
    const item: QueueItem = {
      path,
      name: baseName(path),
      size: typeof size === "number" ? size : 0,
      status: "ready",
    };
    added.push(item);
    totals = count(totals, item, 1);
  }
  if (keys === null || positions === null) return queue;
  return {
    items: withAppended(queue.items, added),
    files: [...queue.files, ...added],
    positions,
    keys,
    totals,
  };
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

// Changes the rows at these paths (exact text), one after the other, keeping the totals: a path
// of no row changes nothing, the unchanged rows keep their identity, and changes that touch no
// row give back the same queue.
function changeRows(queue: Queue, changes: Iterable<[string, (row: QueueItem) => QueueItem]>): Queue {
  let totals = queue.totals;
  const items = withChanges(queue.items, ({ get, set }) => {
    for (const [path, change] of changes) {
      const index = queue.positions.get(path);
      if (index === undefined) continue;
      const before = get(index);
      const after = change(before);
      set(index, after);
      totals = count(count(totals, before, -1), after, 1);
    }
  });
  return items === queue.items ? queue : { ...queue, items, totals };
}

// The row whose path equals each event's path exactly (letter case counts) follows the event,
// found through the positions; a group that changes nothing gives back the same queue.
export function applyProgress(queue: Queue, group: readonly CompressionProgress[]): Queue {
  return changeRows(
    queue,
    group.map(({ inputPath, result }) => [
      inputPath,
      (row) => (result ? applyResult(row, result) : { ...row, status: "processing" }),
    ]),
  );
}

export function queueReducer(queue: Queue, action: QueueAction): Queue {
  switch (action.type) {
    case "add":
      return addRows(queue, action.paths, action.sizes);
    case "progress":
      return applyProgress(queue, action.progress);
    case "reset":
      return changeRows(
        queue,
        action.paths.map((path) => [path, withoutResult]),
      );
    case "remove":
      if (!queue.positions.has(action.path)) return queue;
      return queueOf(toArray(queue.items).filter((item) => item.path !== action.path));
    case "clear":
      return emptyQueue;
    case "move": {
      const { from, to } = action;
      const rows = toArray(queue.items);
      if (from === to || from < 0 || from >= rows.length || to < 0 || to >= rows.length) return queue;
      const next = rows.filter((_, index) => index !== from);
      next.splice(to, 0, rows[from]);
      return queueOf(next);
    }
  }
}

// The paths a batch sends: the failed rows for a retry, else every row, in queue order.
export function batchPaths(queue: BlockList<QueueItem>, retry: boolean): string[] {
  return toArray(queue)
    .filter((item) => !retry || item.status === "error")
    .map((item) => item.path);
}

// Rows that a batch has finished with, whether done or failed.
export function finishedCount(totals: QueueTotals): number {
  return totals.counts.done + totals.counts.error;
}
