// The other long lists in the real window: the merge and split file list with BENCH_LIST_FILES
// files (1,000 by default) and the organiser on a document of BENCH_PAGES pages (2,000 by
// default). Each action is timed in the page, from the click (or scroll, or keystroke) to the
// task after the next painted frame; opening the organiser includes the backend's page count
// and previews. Drawn with the shader cache that a warm-up session filled (setup.ts, warmUp.ts).
// Run by bench/suites/page.sh.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { expect, it } from "vitest";
import { programs, type Desktop } from "./driver";
import { waitForQueueLength } from "./page";
import { writePng, writeTextPdf } from "./pdfs";
import { benchEnvironment, displayPerFile, folderPerFile, launchForTest } from "./setup";
import { warmUp } from "./warmUp";

const FILES = Number(process.env.BENCH_LIST_FILES ?? 1000);
const PAGES = Number(process.env.BENCH_PAGES ?? 2000);
const display = displayPerFile();
const files = folderPerFile("tarnwick-bench-lists-");
const env = benchEnvironment(files);

const AFTER_FRAME = `new Promise((done) => requestAnimationFrame(() => {
  const channel = new MessageChannel(); channel.port1.onmessage = done; channel.port2.postMessage(0); }))`;

// Runs `action` in the page, waits until `ready` holds (checked at each frame), then for the
// task after the next frame; answers the milliseconds from the action's start.
async function timed(desktop: Desktop, action: string, ready = "true"): Promise<number> {
  return desktop.eval<number>(`
    const started = performance.now();
    ${action};
    while (!(${ready})) await new Promise((done) => requestAnimationFrame(done));
    await ${AFTER_FRAME};
    return performance.now() - started;`);
}

const nav = (text: string) =>
  `[...document.querySelectorAll('.nav-entry')].find((e) => e.textContent.includes(${JSON.stringify(text)})).click()`;
const ms = (value: number) => `${value.toFixed(0)} ms`;

it(`keeps the merge list of ${FILES} files and the organiser of a ${PAGES}-page document at once`, async () => {
  await warmUp(display(), files(), env());
  const inputs = Array.from({ length: FILES }, (_, n) =>
    writeTextPdf(path.join(files(), `doc-${String(n).padStart(4, "0")}.pdf`), 1),
  );
  const desktop = await launchForTest(display(), { args: inputs, env: env() });
  await waitForQueueLength(desktop, FILES, 120_000);

  const merge = {
    open: await timed(desktop, nav("Merge PDF"), "!!document.querySelector('.tool-file')"),
    scroll: await timed(
      desktop,
      "document.querySelector('.tool-file-summary').scrollTop = 1e7",
      `!!document.querySelector(".tool-file[aria-posinset='${FILES}']")`,
    ),
    type: await timed(
      desktop,
      `const field = document.querySelector(".tool-file[aria-posinset='${FILES}'] input");
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'pw');
       field.dispatchEvent(new Event('input', {bubbles: true}))`,
    ),
    reorder: await timed(
      desktop,
      `document.querySelector('.tool-file-summary').scrollTop = 0;
       await ${AFTER_FRAME};
       const lines = document.querySelectorAll('.tool-file');
       const transfer = new DataTransfer();
       lines[0].dispatchEvent(new DragEvent('dragstart', {bubbles: true, dataTransfer: transfer}));
       await ${AFTER_FRAME};
       lines[3].dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: transfer}));
       lines[3].dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: transfer}))`,
      "document.querySelector('.tool-file .tool-file-name').textContent.includes('doc-0001.pdf')",
    ),
    split: await timed(desktop, nav("Split PDF"), "!!document.querySelector('.split-modes')"),
  };
  const drawnLines = await desktop.eval<number>("return document.querySelectorAll('.tool-file').length;");
  expect(drawnLines).toBeLessThan(60);
  await desktop.close();

  const picture = writePng(path.join(files(), "page.png"), 120, 160);
  const one = path.join(files(), "one-page.pdf");
  execFileSync(programs.cli, ["images", one, picture]);
  const long = path.join(files(), "long.pdf");
  execFileSync("qpdf", ["--empty", "--pages", one, Array(PAGES).fill("1").join(","), "--", long]);
  const organizer = await launchForTest(display(), { args: [long], env: env() });
  await waitForQueueLength(organizer, 1);
  const kept = (n: number) =>
    `document.querySelector('.kept-count')?.textContent === '${n}/${PAGES} pages kept'`;
  const chip = (page: number, button: number) =>
    `document.querySelector(".page-chip[data-page='${page}']").querySelectorAll('button')[${button}].click()`;
  const organize = {
    open: await timed(
      organizer,
      nav("Organize pages"),
      `${kept(PAGES)} && !!document.querySelector('.page-chip img')`,
    ),
    move: await timed(organizer, chip(1, 2), "document.querySelector('.page-chip')?.dataset.page === '2'"),
    rotate: await timed(
      organizer,
      chip(2, 1),
      "document.querySelector('.page-chip-caption').textContent.endsWith('90°')",
    ),
    remove: await timed(organizer, chip(3, 3), kept(PAGES - 1)),
    undo: await timed(
      organizer,
      "[...document.querySelectorAll('.organizer-actions button')][0].click()",
      kept(PAGES),
    ),
    scroll: await timed(
      organizer,
      "document.querySelector('.page-organizer').scrollTop = 1e7",
      `!!document.querySelector(".page-chip[data-page='${PAGES}']")`,
    ),
    reset: await timed(
      organizer,
      "[...document.querySelectorAll('.organizer-actions button')][1].click()",
      "true",
    ),
  };
  const drawnChips = await organizer.eval<number>("return document.querySelectorAll('.page-chip').length;");
  expect(drawnChips).toBeLessThan(150);

  console.log(
    [
      `merge list of ${FILES} files (${drawnLines} lines drawn): screen opened in ${ms(merge.open)}, ` +
        `scrolled to the last file in ${ms(merge.scroll)}, a keystroke in a password field ${ms(merge.type)}, ` +
        `a line dragged to a new place ${ms(merge.reorder)}, split screen opened in ${ms(merge.split)}`,
      `organiser of ${PAGES} pages (${drawnChips} chips drawn): opened with its count and pictures in ${ms(organize.open)}, ` +
        `move ${ms(organize.move)}, rotate ${ms(organize.rotate)}, delete ${ms(organize.remove)}, ` +
        `undo ${ms(organize.undo)}, scrolled to the last page in ${ms(organize.scroll)}, reset ${ms(organize.reset)}`,
    ].join("\n"),
  );
});
