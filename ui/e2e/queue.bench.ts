// A queue of 1,000 rows and 2,000 progress events in the real window: the events are handed to
// the page's event receiver one task at a time (as the shell delivers them), each followed by
// the render it causes, and the page times the whole run. Run by bench/suites/page.sh.
import path from "node:path";
import { expect, it } from "vitest";
import { waitForRows } from "./page";
import { writeTextPdf } from "./pdfs";
import { displayPerFile, folderPerFile, launchForTest } from "./setup";

const ROWS = Number(process.env.BENCH_ROWS ?? 1000);
const display = displayPerFile();
const files = folderPerFile("tarnwick-bench-");

it("applies 2,000 progress events to 1,000 rows in the window", async () => {
  const paths = Array.from({ length: ROWS }, (_, n) => writeTextPdf(path.join(files(), `file-${n}.pdf`), 1));
  const desktop = await launchForTest(display(), { args: paths });
  await waitForRows(desktop, ROWS, 60_000);
  // The run goes on in the page while the test polls for its outcome.
  await desktop.eval(`
    const paths = [...document.querySelectorAll('li.queue-row')].map((li) => li.dataset.path);
    const result = (inputPath) => ({inputPath, outputPath: inputPath + '.out.pdf', inputBytes: 600,
      outputBytes: 300, savedPercent: 50, success: true, error: null, imagesProcessed: 2, targetDpi: 160,
      strategy: 'color', errorCode: null, durationMs: 4, imagesSeen: 2, imagesDownsampled: 1, usedOriginal: false});
    // A task after the page's own scheduled work: React renders before it runs.
    const channel = new MessageChannel();
    const nextTask = () => new Promise((resolve) => { channel.port1.onmessage = resolve; channel.port2.postMessage(0); });
    const deliver = (payload) => window.__TARNWICK_IPC__.deliver('compression-progress', payload);
    (async () => {
      const started = performance.now();
      for (let n = 0; n < paths.length; n += 4) {
        const group = paths.slice(n, n + 4);
        for (const p of group) { deliver({index: 0, total: paths.length, inputPath: p, result: null}); await nextTask(); }
        for (const p of group.reverse()) { deliver({index: 0, total: paths.length, inputPath: p, result: result(p)}); await nextTask(); }
      }
      await new Promise((resolve) => setTimeout(resolve, 0));
      window.benchTiming = {ms: performance.now() - started, done: document.querySelectorAll('li.queue-row.done').length};
    })();
    return null;`);
  const timing = await desktop.waitFor<{ ms: number; done: number }>("window.benchTiming", 500_000);
  expect(timing.done).toBe(ROWS);
  console.log(
    `page queue in the window: ${2 * ROWS} progress events on ${ROWS} rows in ${timing.ms.toFixed(0)} ms ` +
      `(${(timing.ms / (2 * ROWS)).toFixed(2)} ms per event, WebKitGTK, production build of the page)`,
  );
});
