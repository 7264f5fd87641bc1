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
