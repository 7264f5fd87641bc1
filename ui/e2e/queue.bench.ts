// Progress events on a long queue in the real window. The queue holds BENCH_ROWS rows (1,000 by
// default); BENCH_EVENTS events (2,000 by default: a start and an end for every tenth row, four
// files at a time finishing in shuffled order) are applied twice:
// - one event per task through the page's receiver, each followed by the render it causes: what
//   one event costs the page at worst;
// - emitted as a batch's workers emit them, through the shell, which hands them to the page in
//   groups.
// The page times both, drawing with the shader cache that a warm-up session filled (setup.ts,
// warmUp.ts). Run by bench/suites/page.sh.
import path from "node:path";
import { expect, it } from "vitest";
import { waitForQueueLength } from "./page";
import { writeTextPdf } from "./pdfs";
import { benchEnvironment, displayPerFile, folderPerFile, launchForTest } from "./setup";
import { warmUp } from "./warmUp";

const ROWS = Number(process.env.BENCH_ROWS ?? 1000);
const EVENTS = Number(process.env.BENCH_EVENTS ?? 2000);
const display = displayPerFile();
const files = folderPerFile("tarnwick-bench-");
const env = benchEnvironment(files);

// The events of a batch of `paths`: four start, then finish in reverse order.
function batchEvents(paths: string[], succeeded: boolean) {
  const result = (inputPath: string) => ({
    inputPath,
    outputPath: inputPath + ".out.pdf",
    inputBytes: 600,
    outputBytes: succeeded ? 300 : null,
    savedPercent: 50,
    success: succeeded,
    error: succeeded ? null : "disk_full|No space left",
    imagesProcessed: 2,
    targetDpi: 160,
    strategy: "color",
    errorCode: succeeded ? null : "disk_full",
    durationMs: 4,
    imagesSeen: 2,
    imagesDownsampled: 1,
    usedOriginal: false,
  });
  const events = [];
  for (let n = 0; n < paths.length; n += 4) {
    const group = paths.slice(n, n + 4);
    for (const p of group) events.push({ index: 0, total: paths.length, inputPath: p, result: null });
    for (const p of [...group].reverse())
      events.push({ index: 0, total: paths.length, inputPath: p, result: result(p) });
  }
  return events;
}

it(`applies ${EVENTS} progress events to ${ROWS} rows in the window`, async () => {
  await warmUp(display(), files(), env());
  const paths = Array.from({ length: ROWS }, (_, n) => writeTextPdf(path.join(files(), `file-${n}.pdf`), 1));
  const desktop = await launchForTest(display(), { args: paths, env: env() });
  await waitForQueueLength(desktop, ROWS, 120_000);
  // Rows spread over the whole queue, so that most of them are out of view.
  const step = Math.max(1, Math.floor(ROWS / (EVENTS / 2)));
  const touched = paths.filter((_, n) => n % step === 0).slice(0, EVENTS / 2);
  const completed = (n: number) => `${n} ${n === 1 ? "file" : "files"} completed`;

  // One event per task: the page's receiver, then a task after the page's own scheduled work,
  // by which time React has rendered.
  await desktop.eval(`
    const events = ${JSON.stringify(batchEvents(touched, true))};
    const channel = new MessageChannel();
    const nextTask = () => new Promise((resolve) => { channel.port1.onmessage = resolve; channel.port2.postMessage(0); });
    (async () => {
      const started = performance.now();
      for (const event of events) {
        window.__TARNWICK_IPC__.deliver('compression-progress', event);
        await nextTask();
      }
      // Until the last event is drawn: React may finish its render in a task after ours.
      const shown = () => document.querySelector('.result-bar strong')?.textContent === ${JSON.stringify(completed(touched.length))};
      await new Promise((resolve) => { const check = () => (shown() ? resolve() : requestAnimationFrame(check)); check(); });
      window.benchTiming = {ms: performance.now() - started,
        completed: document.querySelector('.result-bar strong')?.textContent};
    })();
    return null;`);
  const single = await desktop.waitFor<{ ms: number; completed: string }>("window.benchTiming", 500_000);
  expect(single.completed).toBe(completed(touched.length));

  // The same rows failing, emitted from another thread as fast as workers could, delivered by the
  // shell in groups: timed from the first group's arrival to the frame after the last one.
  await desktop.eval(`
    const deliverAll = window.__TARNWICK_IPC__.deliverAll;
    const channel = new MessageChannel();
    window.benchGroups = {first: null, groups: 0, events: 0};
    window.__TARNWICK_IPC__.deliverAll = (events) => {
      const timing = window.benchGroups;
      timing.first ??= performance.now();
      timing.groups++;
      timing.events += events.length;
      const drawn = deliverAll(events);
      if (timing.events >= ${EVENTS}) {
        requestAnimationFrame(() => {
          channel.port1.onmessage = () => { timing.ms = performance.now() - timing.first; };
          channel.port2.postMessage(0);
        });
      }
      return drawn;
    };
    return null;`);
  await desktop.request(
    { op: "emit", event: "compression-progress", payloads: batchEvents(touched, false) },
    120_000,
  );
  const grouped = await desktop.waitFor<{ ms: number; groups: number }>(
    "window.benchGroups.ms !== undefined && window.benchGroups",
    500_000,
  );
  expect(await desktop.exists(".result-bar")).toBe(false);
  expect(await desktop.exists(".queue-actions .retry")).toBe(true);

  const perEvent = (ms: number) => (ms / EVENTS).toFixed(3);
  console.log(
    `page queue in the window: ${EVENTS} progress events on ${ROWS} rows: ` +
      `one per task ${single.ms.toFixed(0)} ms (${perEvent(single.ms)} ms per event); ` +
      `through the shell ${grouped.ms.toFixed(0)} ms in ${grouped.groups} groups (${perEvent(grouped.ms)} ms per event); ` +
      `WebKitGTK, production build of the page`,
  );
});
