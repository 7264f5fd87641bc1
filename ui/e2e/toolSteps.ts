// Steps shared by the tool screens' end-to-end tests: launching with an output folder, queueing
// the PDFs of a folder through the open dialog, moving between screens, and reading the files
// written with the qpdf command line.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync } from "node:fs";
import path from "node:path";
import { onTestFinished } from "vitest";
import { launch, removeTempFolder, sleep, tempFolder, type Desktop, type Display } from "./driver";
import type { ScreenId } from "../src/lib/screen";
import { writeTextPdf } from "./pdfs";

export type { ScreenId };

export interface Workspace {
  desktop: Desktop;
  // Inputs of the test (never written by the program).
  input: string;
  // The output folder stored before the first render.
  output: string;
}

// Launches the program with fresh input and output folders; once the test has finished, pass or
// fail, the program is closed and the folders removed.
export async function openWorkspace(
  display: Display,
  options: { locale?: "en" | "zh-CN"; output?: boolean } = {},
): Promise<Workspace> {
  const root = tempFolder("tarnwick-tools-");
  const input = path.join(root, "input");
  const output = path.join(root, "output");
  mkdirSync(input);
  mkdirSync(output);
  const storage: Record<string, string> = { "tarnwick.locale": options.locale ?? "en" };
  if (options.output !== false) storage["tarnwick.outputDir"] = output;
  const desktop = await launch(display, { storage });
  onTestFinished(async () => {
    await desktop.close();
    // The web view's helper processes may still be writing their caches for a moment.
    for (let attempt = 0; ; attempt++) {
      try {
        removeTempFolder(desktop.home);
        break;
      } catch (error) {
        if (attempt === 20) throw error;
        await sleep(100);
      }
    }
    removeTempFolder(root);
  });
  return { desktop, input, output };
}

// Goes to a screen through its rail entry, found by the screen's id, so that the steps work in
// both languages and whatever the rail's order.
export async function goTo(desktop: Desktop, screen: ScreenId): Promise<void> {
  const entry = `.nav-entry[data-screen="${screen}"]`;
  await desktop.click(entry);
  await desktop.waitFor(`document.querySelector(${JSON.stringify(entry)}).classList.contains('active')`);
}

// The screens' ids in the rail's order, as the page draws them from its list of screens (the
// list's module needs a page around it, so the tests read the rail rather than import it).
export function screenIds(desktop: Desktop): Promise<ScreenId[]> {
  return desktop.eval(
    "return [...document.querySelectorAll('.nav-entry')].map((entry) => entry.dataset.screen);",
  );
}

// Gives the window a new inner size and waits until it has it and the page has drawn it.
export async function resizeTo(desktop: Desktop, width: number, height: number): Promise<void> {
  await desktop.resize(width, height);
  await desktop.waitForWindow(
    (state) => state.width === width && state.height === height,
    `the window at ${width} x ${height}`,
  );
  await desktop.waitFor(`window.innerWidth === ${width} && window.innerHeight === ${height}`);
  await desktop.frames();
}

// What of the shown screen a person cannot see without scrolling the stage or reading a cut
// text: controls outside the stage's view (a control inside a list that scrolls on its own is
// in view when its list is), and controls whose text is wider than they are.
export function outOfView(desktop: Desktop): Promise<string[]> {
  return desktop.eval(`
    const stage = document.querySelector('.main-stage').getBoundingClientRect();
    const lists = '.queue-list, .tool-file-summary, .page-organizer, .image-file-list';
    const name = (e) => e.className || e.tagName.toLowerCase();
    const found = [];
    for (const control of document.querySelectorAll('main button, main input, main select')) {
      if (!control.getClientRects().length || control.type === 'checkbox') continue;
      const box = (control.closest(lists) ?? control).getBoundingClientRect();
      if (box.top < stage.top - 0.5 || box.bottom > stage.bottom + 0.5) found.push('out of view: ' + name(control));
      if (control.scrollWidth > control.clientWidth + 1 && control.tagName === 'BUTTON') {
        found.push('cut: ' + control.textContent);
      }
    }
    return found;`);
}

// Clicks the button of the current screen whose text includes `text`.
export function press(desktop: Desktop, text: string): Promise<void> {
  return desktop.click("main button, .comparison-dialog button", text);
}

// Queues every PDF in `folder` through a tool screen's "Add PDF" button (the first button of
// the panel) and waits for the queue to hold `rows` rows.
export async function queueFolder(desktop: Desktop, folder: string, rows: number): Promise<void> {
  await desktop.click(".pdf-tool-panel .tool-buttons button");
  await desktop.answerDialog(folder, rows);
  await desktop.waitFor(`document.querySelectorAll('.tool-file').length === ${rows}`);
}

// Waits for a tool action to end and answers its result line's text.
export async function toolResult(desktop: Desktop, timeoutMs = 60_000): Promise<string> {
  return desktop.waitFor<string>(
    `document.querySelector('.pdf-tool-panel')?.getAttribute('aria-busy') === 'false' &&
     document.querySelector('.tool-result')?.textContent`,
    timeoutMs,
  );
}

export function files(folder: string): string[] {
  return readdirSync(folder).sort();
}

export function emptyFolder(folder: string): void {
  for (const name of readdirSync(folder)) rmSync(path.join(folder, name), { recursive: true });
}

// A PDF whose page i is `widths[i]` points wide, so that page order can be read back from the
// page sizes of what the program writes.
export function writeWidthsPdf(file: string, widths: number[]): string {
  const parts = widths.map((width, i) =>
    writeTextPdf(`${file}.part${i}.pdf`, 1, { width, height: 700, text: () => `Width ${width}` }),
  );
  execFileSync("qpdf", ["--empty", "--pages", ...parts, "--", file]);
  for (const part of parts) rmSync(part);
  return file;
}

interface QpdfJson {
  pages: { object: string }[];
  qpdf: [unknown, Record<string, { value: Record<string, unknown> }>];
}

export interface PageBox {
  width: number;
  rotate: number;
}

// Width and rotation of every page of `file`, in page order, read with qpdf's JSON.
export function pageBoxes(file: string, password?: string): PageBox[] {
  const args = ["--json=2", "--json-key=pages", "--json-key=qpdf"];
  if (password) args.push(`--password=${password}`);
  const json = JSON.parse(
    execFileSync("qpdf", [...args, file], { maxBuffer: 1 << 28 }).toString(),
  ) as QpdfJson;
  const objects = json.qpdf[1];
  const resolve = (value: unknown): unknown =>
    typeof value === "string" && / R$/.test(value) ? objects[`obj:${value}`]?.value : value;
  return json.pages.map(({ object }) => {
    const page = objects[`obj:${object}`].value;
    const box = resolve(page["/MediaBox"]) as number[];
    return { width: box[2] - box[0], rotate: Number(resolve(page["/Rotate"]) ?? 0) };
  });
}

export function pageCount(file: string, password?: string): number {
  const args = password ? [`--password=${password}`] : [];
  return Number(
    execFileSync("qpdf", [...args, "--show-npages", file])
      .toString()
      .trim(),
  );
}

// The page contents of `file` uncompressed, to look for stamped text.
export function uncompressedText(file: string): string {
  return execFileSync("qpdf", ["--qdf", "--object-streams=disable", file, "-"], {
    maxBuffer: 1 << 28,
  }).toString("latin1");
}
