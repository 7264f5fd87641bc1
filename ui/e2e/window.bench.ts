// The window at the scale of a real archive: BENCH_FILES small one-page PDFs (1,000 by default;
// copies of one small photo PDF) named at launch, then the same batch in the window and through
// the backend alone, in one run. Prints:
// - how long after the page asks for the launch files (its call is held until the bench starts
//   the clock) the rows are shown, and the same for the files of a folder added through Add
//   folder;
// - the batch in the window, from the click on Compress to the idle button, against the same
//   batch through `tarnwick-invoke compress_pdfs` alone: BENCH_ROUNDS (7) window runs with a run
//   of the backend alone before and after each, every run started with the disk's pending writes
//   done; each window run is set against the mean of its two neighbours, and the median of those
//   ratios is printed; every output is written. On a shared machine one round's ratio strays by
//   a tenth either way (the backend alone against itself does the same), so the median needs
//   seven of them to tell a window that costs 5% from one that costs 10%;
// - the processor time that the idle window takes with the rows shown;
// - the processor time of the window's batches (the program and its web view) against the
//   backend alone's: what the window costs per file, however busy the machine is;
// - while the same batch runs again, watched: the longest gap between animation frames and how
//   many gaps exceed 100 ms, and how long a scroll of the queue, a switch of screens and Cancel
//   take to show (watching costs the batch time of its own, see batchInWindow).
// The program draws with the shader cache that a warm-up session filled (setup.ts, warmUp.ts).
// Run by bench/suites/page.sh.
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import { expect, it } from "vitest";
import { programs, sleep, type Desktop } from "./driver";
import { waitForIdle, waitForQueueLength } from "./page";
import { writeSmallPhotoPdf } from "./pdfs";
import { benchEnvironment, displayPerFile, folderPerFile, launchForTest } from "./setup";
import { warmUp } from "./warmUp";

const FILES = Number(process.env.BENCH_FILES ?? 1000);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 7);
const invoke = process.env.TARNWICK_INVOKE ?? path.join(path.dirname(programs.cli), "tarnwick-invoke");
const display = displayPerFile();
const files = folderPerFile("tarnwick-bench-window-");
const env = benchEnvironment(files);

// A task after the next frame has been painted.
const AFTER_FRAME = `new Promise((done) => requestAnimationFrame(() => {
  const channel = new MessageChannel(); channel.port1.onmessage = done; channel.port2.postMessage(0); }))`;

function copies(folder: string, template: string, count: number): string[] {
  mkdirSync(folder, { recursive: true });
  return Array.from({ length: count }, (_, n) => {
    const file = path.join(folder, `scan-${String(n).padStart(5, "0")}.pdf`);
    copyFileSync(template, file);
    return file;
  });
}

// Wall and processor seconds of one run of a batch.
type Run = { wall: number; cpu: number };

// Wall and processor seconds that the backend alone takes for the batch, as the window's batch
// asks for it.
function backendAlone(paths: string[], outputDir: string): Run {
  const args = {
    paths,
    outputDir,
    quality: "balanced",
    advancedSettings: null,
    password: null,
    filePasswords: {},
    preserveEncryption: true,
    inputRoot: null,
    preserveStructure: true,
  };
  const times = path.join(outputDir + "-time.txt");
  settleDisk();
  const started = performance.now();
  const run = spawnSync("/usr/bin/time", ["-f", "%U %S", "-o", times, invoke, "compress_pdfs", "-"], {
    input: JSON.stringify(args),
    stdio: ["pipe", "ignore", "pipe"],
  });
  const wall = (performance.now() - started) / 1000;
  if (run.status !== 0) throw new Error(`tarnwick-invoke failed: ${run.stderr}`);
  expect(pdfsIn(outputDir)).toEqual({ pdfs: paths.length, parts: 0 });
  rmSync(outputDir, { recursive: true });
  const [user, system] = readFileSync(times, "utf8").trim().split(/\s+/).map(Number);
  return { wall, cpu: user + system };
}

// Processor seconds used so far by the program and its web view's processes (its children).
const TICKS_PER_SECOND = 100;
function programCpu(pid: number): number {
  const stat = (id: string) => readFileSync(`/proc/${id}/stat`, "utf8");
  const fields = (text: string) => text.slice(text.lastIndexOf(")") + 2).split(" ");
  let ticks = 0;
  for (const id of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    let text: string;
    try {
      text = stat(id);
    } catch {
      continue;
    }
    const f = fields(text);
    if (Number(id) === pid || Number(f[1]) === pid) ticks += Number(f[11]) + Number(f[12]);
  }
  return ticks / TICKS_PER_SECOND;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;

// Processor milliseconds per second that the program and its web view take while the window
// shows its rows and nothing happens.
async function idleCost(desktop: Desktop): Promise<number> {
  await sleep(1000);
  const before = programCpu(desktop.pid!);
  const started = performance.now();
  await sleep(5000);
  return ((programCpu(desktop.pid!) - before) * 1e6) / (performance.now() - started);
}

// Writes still pending from an earlier run are not left to slow the next one.
function settleDisk() {
  spawnSync("sync");
}

async function chooseOutputFolder(desktop: Desktop, folder: string) {
  mkdirSync(folder);
  await desktop.click(".output-picker");
  await desktop.answerDialog(folder);
  await desktop.waitFor(
    `document.querySelector('.output-picker').textContent.includes(${JSON.stringify(folder)})`,
  );
}

function pdfsIn(folder: string): { pdfs: number; parts: number } {
  const names = readdirSync(folder);
  return {
    pdfs: names.filter((n) => n.endsWith(".pdf")).length,
    parts: names.filter((n) => n.endsWith(".part")).length,
  };
}

// Starts the page's clock, then lets the held backend answer; resolves with the milliseconds
// until a frame shows `rows` rows in the queue.
async function timeRowsShown(desktop: Desktop, rows: number): Promise<number> {
  await desktop.eval(`
    window.benchRows = {};
    const started = performance.now();
    const watch = () => {
      if (document.querySelector('li.queue-row')?.getAttribute('aria-setsize') === '${rows}') {
        window.benchRows.ms = performance.now() - started;
      } else requestAnimationFrame(watch);
    };
    requestAnimationFrame(watch);
    return null;`);
  await desktop.request({ op: "release" });
  return desktop.waitFor<number>("window.benchRows.ms", 300_000);
}

// How long an action takes to show: from the script's start to the task after the next frame,
// and from the bench's request to its answer (which also waits for the page to be free).
async function probe(desktop: Desktop, action: string): Promise<{ page: number; round: number }> {
  const started = performance.now();
  const page = await desktop.eval<number>(
    `const t = performance.now(); ${action}; await ${AFTER_FRAME}; return performance.now() - t;`,
  );
  return { page, round: performance.now() - started };
}

type Probe = { page: number; round: number };
interface WindowBatch {
  ms: number;
  gaps: number;
  longest: number;
  frames: number;
  probes: { scroll: Probe; screens: Probe };
}

// Clicks Compress and waits for the batch to end, as the page saw it. Watched, the page records
// the gaps between its frames (asking for every frame, which makes the web view draw each one:
// under a software renderer that costs the batch about a fifth of its time at 10,000 files) and
// the bench scrolls the queue and switches screens once a second; otherwise the page only
// notes when the Cancel button goes.
async function batchInWindow(desktop: Desktop, watch: boolean): Promise<WindowBatch> {
  await desktop.eval(`
    const record = window.benchBatch = {gaps: 0, longest: 0, frames: 0};
    const ended = () => record.started !== undefined && !document.querySelector('.main-button.cancel');
    if (${watch}) {
      let last = performance.now();
      const frame = (now) => {
        const gap = now - last;
        last = now;
        record.frames++;
        record.longest = Math.max(record.longest, gap);
        if (gap > 100) record.gaps++;
        if (ended()) {
          record.ms = now - record.started;
          return;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame((now) => { last = now; requestAnimationFrame(frame); });
    } else {
      const poll = setInterval(() => {
        if (!ended()) return;
        record.ms = performance.now() - record.started;
        clearInterval(poll);
      }, 10);
    }
    await ${AFTER_FRAME};
    record.started = performance.now();
    [...document.querySelectorAll('.main-button')].find((b) => b.textContent.startsWith('Compress'))?.click();
    return null;`);
  const probes = { scroll: { page: 0, round: 0 }, screens: { page: 0, round: 0 } };
  const worst = (a: Probe, b: Probe) => ({
    page: Math.max(a.page, b.page),
    round: Math.max(a.round, b.round),
  });
  for (let n = 0; ; n++) {
    const done = await desktop.eval<boolean>("return window.benchBatch.ms !== undefined;");
    if (done) break;
    if (!watch) {
      await sleep(100);
      continue;
    }
    probes.scroll = worst(
      probes.scroll,
      await probe(desktop, `document.querySelector('.queue-list').scrollTop += ${n % 2 ? -1 : 1} * 5800`),
    );
    probes.screens = worst(
      probes.screens,
      await probe(
        desktop,
        `[...document.querySelectorAll('.nav-entry')].find((e) => e.textContent.includes('Merge PDF')).click(); await ${AFTER_FRAME};
        [...document.querySelectorAll('.nav-entry')].find((e) => e.textContent.includes('Make PDFs lighter')).click()`,
      ),
    );
    await sleep(1000);
  }
  const record = await desktop.eval<Omit<WindowBatch, "probes">>("return window.benchBatch;");
  return { ...record, probes };
}

it(`runs a batch of ${FILES} small PDFs in the window as fast as the backend alone`, async () => {
  await warmUp(display(), files(), env());
  const template = writeSmallPhotoPdf(path.join(files(), "template.pdf"), files());
  const inputs = copies(path.join(files(), "launch"), template, FILES);
  const desktop = await launchForTest(display(), {
    args: inputs,
    env: { ...env(), TARNWICK_TEST_HOST_HOLD: "1" },
  });
  const launchRows = await timeRowsShown(desktop, FILES);
  const idle = await idleCost(desktop);

  // Rounds of the backend alone and the window in turn, each started with the disk's pending
  // writes done (the outputs of the run before): on a machine shared with other work, one pair of
  // runs may differ by a quarter for reasons of its own. A first run of the backend alone is not
  // counted: the first batches of a bench ran faster than the later ones (the first run of the
  // backend alone was the fastest of its bench in seven of nine), which set the first window run
  // against a neighbour faster than any later run had.
  backendAlone(inputs, path.join(files(), "out-backend-first"));
  const backendRuns = [backendAlone(inputs, path.join(files(), "out-backend-0"))];
  const windowRuns: Run[] = [];
  for (let round = 1; round <= ROUNDS; round++) {
    const windowOut = path.join(files(), `out-window-${round}`);
    await chooseOutputFolder(desktop, windowOut);
    settleDisk();
    const cpuBefore = programCpu(desktop.pid!);
    // Timed as a person runs it: nothing asks the page for a frame it would not draw anyway.
    const batch = await batchInWindow(desktop, false);
    windowRuns.push({ wall: batch.ms / 1000, cpu: programCpu(desktop.pid!) - cpuBefore });
    expect(pdfsIn(windowOut)).toEqual({ pdfs: FILES, parts: 0 });
    expect(await desktop.text(".result-bar .result-text strong")).toBe(`${FILES} files completed`);
    rmSync(windowOut, { recursive: true });
    backendRuns.push(backendAlone(inputs, path.join(files(), `out-backend-${round}`)));
  }
  // A run against the mean of the runs on either side of it.
  const againstNeighbours = (run: Run, before: Run, after: Run) =>
    run.wall / ((before.wall + after.wall) / 2);
  // Each window run against the backend runs on either side of it.
  const ratios = windowRuns.map((run, n) => againstNeighbours(run, backendRuns[n], backendRuns[n + 1]));
  const ratio = median(ratios);
  // The same measure between runs of the backend alone: how far one round strays on this machine.
  const backendStrays = backendRuns
    .slice(1, -1)
    .map((run, n) => againstNeighbours(run, backendRuns[n], backendRuns[n + 2]));
  const backendCpu = mean(backendRuns.map((run) => run.cpu));
  const windowCpu = mean(windowRuns.map((run) => run.cpu));

  // The same batch into another folder, its frames watched and the window used while it runs.
  const watchedOut = path.join(files(), "out-window-watched");
  await chooseOutputFolder(desktop, watchedOut);
  settleDisk();
  const watched = await batchInWindow(desktop, true);
  expect(pdfsIn(watchedOut)).toEqual({ pdfs: FILES, parts: 0 });
  const probes = watched.probes;

  // Cancel during a second batch: the button answers at once.
  await desktop.click(".main-button", "Compress");
  await desktop.waitFor(
    "!!document.querySelector('.main-button.cancel') && !!document.querySelector('.queue-row.processing, .queue-row.done')",
  );
  const cancel = await probe(desktop, "document.querySelector('.main-button.cancel')?.click()");
  // A short batch may end before the click; a running one shows that it is stopping.
  expect(["Cancelling…", null]).toContain(await desktop.text(".main-button.cancel"));
  await waitForIdle(desktop, 600_000);
  await desktop.close();

  // Add folder: one file queued, then a folder of FILES more.
  const single = copies(path.join(files(), "single"), template, 1);
  const adder = await launchForTest(display(), { args: single, env: env() });
  await waitForQueueLength(adder, 1);
  await adder.request({ op: "hold" });
  await adder.click(".queue-actions button", "Add folder");
  await adder.answerDialog(path.join(files(), "launch"));
  const folderRows = await timeRowsShown(adder, FILES + 1);

  const seconds = (runs: { wall: number }[]) => runs.map((run) => run.wall.toFixed(2)).join(", ");
  const overBackend = median(windowRuns.map((run) => run.wall)) - median(backendRuns.map((run) => run.wall));
  console.log(
    [
      `window at ${FILES} files: rows shown ${launchRows.toFixed(0)} ms after the launch files were asked for, ` +
        `${folderRows.toFixed(0)} ms after Add folder's scan was asked for; idle with them shown, ` +
        `${idle.toFixed(0)} ms of processor a second`,
      `  batch in the window ${seconds(windowRuns)} s, backend alone ${seconds(backendRuns)} s, in turn: ` +
        `window ${ratio.toFixed(3)}x (median of ${ratios.map((r) => r.toFixed(3)).join(", ")}), ` +
        `${((overBackend * 1000) / FILES).toFixed(3)} ms per file over the backend (medians); every output written` +
        (backendStrays.length === 0
          ? ""
          : `; each inner run of the backend alone against its two neighbours ` +
            `${Math.min(...backendStrays).toFixed(3)}-${Math.max(...backendStrays).toFixed(3)}x`),
      `  processor time: window (program and web view) ${windowCpu.toFixed(2)} s, backend alone ` +
        `${backendCpu.toFixed(2)} s (means): the window costs ${(((windowCpu - backendCpu) * 1000) / FILES).toFixed(3)} ms of processor per file`,
      `  while the same batch ran watched (${(watched.ms / 1000).toFixed(2)} s): ${watched.frames} frames, longest gap ${watched.longest.toFixed(0)} ms, ${watched.gaps} gaps over 100 ms; ` +
        `scroll shown within ${probes.scroll.page.toFixed(0)} ms (${probes.scroll.round.toFixed(0)} ms asked from outside), ` +
        `screen switch and back within ${probes.screens.page.toFixed(0)} ms (${probes.screens.round.toFixed(0)} ms); ` +
        `Cancel shown within ${cancel.page.toFixed(0)} ms (${cancel.round.toFixed(0)} ms)`,
    ].join("\n"),
  );
});
