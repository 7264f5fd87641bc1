// A queue of 1,000 rows and 2,000 progress events (a start and an end for every file) applied
// in the page: the queue reducer and the real queue card, rendered by React in jsdom, one render
// per event. Prints the time it takes and how many rows rendered: each event may re-render its
// own row only, and only while that row is in view (the list draws the rows in view alone).
import { act, useReducer } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import type { CompressionProgress, CompressionResult } from "../src/api/types";
import { QueueCard } from "../src/features/compress/QueueCard";
import { translator } from "../src/i18n";
import { queueOf, queueReducer, type QueueAction, type QueueItem } from "../src/lib/queue";
import * as rowTexts from "../src/features/compress/rows";

// Every row render builds its detail line once: counting those counts row renders.
vi.mock("../src/features/compress/rows", async (original) => {
  const actual = await original<typeof rowTexts>();
  return { ...actual, detailLine: vi.fn(actual.detailLine) };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ROWS = Number(process.env.BENCH_ROWS ?? 1000);
const t = translator("en");
const noop = () => {};

function result(path: string, n: number): CompressionResult {
  return {
    inputPath: path,
    outputPath: `/out/file-${n}-compressed.pdf`,
    inputBytes: 2_000_000,
    outputBytes: 800_000,
    savedPercent: 60,
    success: n % 10 !== 0,
    error: n % 10 === 0 ? "disk_full|No space left" : null,
    imagesProcessed: 4,
    targetDpi: 160,
    strategy: "color",
    errorCode: n % 10 === 0 ? "disk_full" : null,
    durationMs: 40,
    imagesSeen: 4,
    imagesDownsampled: 2,
    usedOriginal: false,
  };
}

let dispatchEvent: (action: QueueAction) => void = noop;

function Harness({ initial }: { initial: QueueItem[] }) {
  const [queue, dispatch] = useReducer(queueReducer, initial, queueOf);
  dispatchEvent = dispatch;
  return (
    <QueueCard
      t={t}
      queue={queue.items}
      totals={queue.totals}
      draggingOver={false}
      running
      cancelPending={false}
      lastRunMs={0}
      outputDir="/out"
      onAddMore={noop}
      onAddFolder={noop}
      onRetryFailed={noop}
      onClear={noop}
      onRemove={noop}
      onOpenResult={noop}
    />
  );
}

it("applies 2,000 progress events to a queue of 1,000 rows", async () => {
  const paths = Array.from({ length: ROWS }, (_, n) => `/scans/batch/file-${n}.pdf`);
  const initial: QueueItem[] = paths.map((path, n) => ({
    path,
    name: `file-${n}.pdf`,
    size: 2_000_000 + n,
    status: "ready",
  }));
  const events: CompressionProgress[] = [];
  // Four workers: files start four at a time and finish in a shuffled order.
  for (let n = 0; n < ROWS; n += 4) {
    const group = paths.slice(n, n + 4);
    for (const path of group) events.push({ index: 0, total: ROWS, inputPath: path, result: null });
    for (const path of [...group].reverse())
      events.push({ index: 0, total: ROWS, inputPath: path, result: result(path, paths.indexOf(path)) });
  }
  document.body.innerHTML = '<div id="root"></div>';
  const root = createRoot(document.getElementById("root")!);
  await act(async () => root.render(<Harness initial={initial} />));
  const renders = vi.mocked(rowTexts.detailLine);
  const drawn = renders.mock.calls.length;
  expect(drawn).toBeLessThan(40);
  renders.mockClear();

  const started = performance.now();
  for (const progress of events) {
    flushSync(() => dispatchEvent({ type: "progress", progress: [progress] }));
  }
  const elapsed = performance.now() - started;

  const rowRenders = renders.mock.calls.length;
  console.log(
    `page queue: ${events.length} progress events on ${ROWS} rows in ${elapsed.toFixed(0)} ms ` +
      `(${(elapsed / events.length).toFixed(2)} ms per event, React in jsdom); ` +
      `${rowRenders} row renders (${(rowRenders / events.length).toFixed(2)} per event, ${drawn} rows drawn)`,
  );
  expect(document.querySelector(".running-text")?.textContent).toBe(`Processed ${ROWS}/${ROWS} · 0s`);
  // The rows in view went through both of their events; no other row was rendered.
  expect(rowRenders).toBe(2 * drawn);
  root.unmount();
});
