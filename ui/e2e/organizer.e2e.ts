// The page organiser in the real window: chips of a real document, their operations, the Run
// through organize_pdf, the watermark and page-number stamps, and a 500-page document.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { programs, type Desktop } from "./driver";
import { writePng } from "./pdfs";
import { displayPerFile } from "./setup";
import {
  goTo,
  openWorkspace,
  outOfView,
  pageBoxes,
  pageCount,
  press,
  queueFolder,
  toolResult,
  uncompressedText,
  writeWidthsPdf,
  type Workspace,
} from "./toolSteps";

const display = displayPerFile();

const captions = (desktop: Desktop) => desktop.texts(".page-chip-caption");
const kept = (desktop: Desktop) => desktop.text(".kept-count");

// Clicks button `which` (0 ←, 1 ↻, 2 →, 3 ×) of the chip at `index`.
async function chipButton(desktop: Desktop, index: number, which: number): Promise<void> {
  const state = await desktop.eval<string>(`
    const button = document.querySelectorAll('.page-chip')[${index}]?.querySelectorAll('button')[${which}];
    if (!button) return 'missing';
    if (button.disabled) return 'disabled';
    button.click();
    return 'clicked';`);
  if (state !== "clicked") throw new Error(`chip ${index} button ${which}: ${state}`);
}

// Clicks button `which` of the chip of page `page`, which must be drawn.
async function pageChipButton(desktop: Desktop, page: number, which: number): Promise<void> {
  const state = await desktop.eval<string>(`
    const button = document.querySelector(".page-chip[data-page='${page}']")?.querySelectorAll('button')[${which}];
    if (!button) return 'missing';
    if (button.disabled) return 'disabled';
    button.click();
    return 'clicked';`);
  if (state !== "clicked") throw new Error(`page ${page} button ${which}: ${state}`);
}

// Scrolls the page grid, which draws only the chips in view, until the chip of `page` is drawn:
// from the top down, or straight to the end for the last page. The scroll is announced at once
// rather than at the next frame, and each step looks only after the grid has drawn two frames
// for it, so that a busy machine's late frames neither skip a chip nor end the search early.
async function scrollGridTo(desktop: Desktop, page: number, last = false): Promise<void> {
  const state = await desktop.eval<string>(`
    const grid = document.querySelector('.page-organizer');
    const frames = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    grid.scrollTop = ${last} ? grid.scrollHeight : 0;
    grid.dispatchEvent(new Event('scroll'));
    // At the end the grid gets many frames to draw: the chip is there or nowhere.
    for (let atEnd = 0; atEnd < 100; ) {
      await frames();
      if (document.querySelector(".page-chip[data-page='${page}']")) return 'drawn';
      if (grid.scrollTop + grid.clientHeight >= grid.scrollHeight) {
        atEnd += 1;
        continue;
      }
      grid.scrollTop += 300;
      grid.dispatchEvent(new Event('scroll'));
    }
    return 'at the end';`);
  if (state !== "drawn") throw new Error(`the chip of page ${page} was never drawn (${state})`);
}

async function chipDisabled(desktop: Desktop, index: number, which: number): Promise<boolean> {
  return desktop.eval(
    `return document.querySelectorAll('.page-chip')[${index}].querySelectorAll('button')[${which}].disabled;`,
  );
}

// The organiser showing the chips of five.pdf, five pages 501 to 505 points wide.
async function organizeFivePages(): Promise<Workspace> {
  const work = await openWorkspace(display());
  writeWidthsPdf(path.join(work.input, "five.pdf"), [501, 502, 503, 504, 505]);
  await goTo(work.desktop, "organize");
  await queueFolder(work.desktop, work.input, 1);
  await work.desktop.waitFor(`document.querySelectorAll('.page-chip').length === 5`);
  return work;
}

describe("organise", () => {
  it("deletes, moves, rotates and undoes on chips, then writes that arrangement", async () => {
    const work = await organizeFivePages();
    const { desktop } = work;
    expect(await kept(desktop)).toBe("5/5 pages kept");
    // Text pages have no picture: the chips show their numbers.
    expect(await desktop.texts(".page-chip-number")).toEqual(["1", "2", "3", "4", "5"]);
    expect(await chipDisabled(desktop, 0, 0)).toBe(true);
    expect(await chipDisabled(desktop, 4, 2)).toBe(true);
    expect(await desktop.eval(`return document.querySelector('.organizer-actions button').disabled;`)).toBe(
      true,
    );

    await chipButton(desktop, 2, 3); // delete page 3
    expect(await kept(desktop)).toBe("4/5 pages kept");
    await chipButton(desktop, 0, 2); // page 1 to the right
    expect(await captions(desktop)).toEqual(["Page 2 · 0°", "Page 1 · 0°", "Page 4 · 0°", "Page 5 · 0°"]);
    for (let turn = 0; turn < 3; turn++) await chipButton(desktop, 0, 1); // page 2, three times
    expect(await captions(desktop)).toContain("Page 2 · 270°");
    await press(desktop, "Undo"); // the move; the rotation stays
    expect(await captions(desktop)).toEqual(["Page 1 · 0°", "Page 2 · 270°", "Page 4 · 0°", "Page 5 · 0°"]);
    await desktop.screenshot("tools-organize-en");

    await press(desktop, "Run tool");
    const result = await toolResult(desktop);
    // At the size the window opens with, the Run button and its result line are in view.
    expect(await outOfView(desktop)).toEqual([]);
    expect(result).toBe(path.join(work.output, "five-organized.pdf"));
    expect(pageBoxes(result)).toEqual([
      { width: 501, rotate: 0 },
      { width: 502, rotate: 270 },
      { width: 504, rotate: 0 },
      { width: 505, rotate: 0 },
    ]);
    // The arrangement stays for another try.
    expect(await kept(desktop)).toBe("4/5 pages kept");

    await desktop.type(".locale-control select", "zh-CN");
    await desktop.waitFor(`document.querySelector('.kept-count').textContent === '保留 4/5 页'`);
    await desktop.screenshot("tools-organize-zh-CN");
    await desktop.type(".locale-control select", "en");

    // Typing in a password field starts again from the document's own order.
    await desktop.type(".tool-file input", "x");
    await desktop.waitFor(`document.querySelector('.kept-count')?.textContent === '5/5 pages kept'`);
    expect(await captions(desktop)).toEqual([
      "Page 1 · 0°",
      "Page 2 · 0°",
      "Page 3 · 0°",
      "Page 4 · 0°",
      "Page 5 · 0°",
    ]);
    // So does coming back to the screen.
    await chipButton(desktop, 4, 3);
    expect(await kept(desktop)).toBe("4/5 pages kept");
    await goTo(desktop, "merge");
    await goTo(desktop, "organize");
    await desktop.waitFor(`document.querySelector('.kept-count')?.textContent === '5/5 pages kept'`);
  });

  it("stamps a watermark and page numbers in the document's own order", async () => {
    const work = await organizeFivePages();
    const { desktop } = work;
    await chipButton(desktop, 0, 2); // the chips play no part in the stamps

    await desktop.type(".watermark-tools input", "   ");
    expect(await desktop.eval(`return document.querySelector('.watermark-tools button').disabled;`)).toBe(
      true,
    );
    await desktop.type(".watermark-tools input", " TOP SECRET ");
    await press(desktop, "Add watermark");
    const watermarked = await toolResult(desktop);
    expect(watermarked).toBe(path.join(work.output, "five-watermarked.pdf"));
    expect(pageBoxes(watermarked).map((page) => page.width)).toEqual([501, 502, 503, 504, 505]);
    expect(uncompressedText(watermarked)).toContain("TOP SECRET");

    await press(desktop, "Add page numbers");
    const numbered = await toolResult(desktop);
    expect(numbered).toBe(path.join(work.output, "five-numbered.pdf"));
    expect(pageBoxes(numbered).map((page) => page.width)).toEqual([501, 502, 503, 504, 505]);
    const text = uncompressedText(numbered);
    expect(text).toContain("(1 / 5)");
    expect(text).toContain("(5 / 5)");
  });

  it("shows a failure of the Run as the panel's error line", async () => {
    const work = await organizeFivePages();
    const { desktop } = work;
    // The file goes away after the screen counted it.
    execFileSync("rm", [path.join(work.input, "five.pdf")]);
    await press(desktop, "Run tool");
    const result = await toolResult(desktop);
    expect(result.startsWith("Processing failed： ")).toBe(true);
    expect(await desktop.exists(".tool-result.error")).toBe(true);
    expect(await kept(desktop)).toBe("5/5 pages kept");
  });
});

describe("a 500-page document", () => {
  it("shows every page as a chip with pictures for the first 80 and stays usable", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    const picture = writePng(path.join(work.input, "..", "page.png"), 120, 160);
    const one = path.join(work.input, "..", "one.pdf");
    execFileSync(programs.cli, ["images", one, picture]);
    const big = path.join(work.input, "big.pdf");
    execFileSync("qpdf", ["--empty", "--pages", one, Array(500).fill("1").join(","), "--", big]);
    expect(pageCount(big)).toBe(500);

    await goTo(desktop, "organize");
    await queueFolder(desktop, work.input, 1);
    await desktop.waitFor(
      `document.querySelector('.kept-count')?.textContent === '500/500 pages kept'`,
      60_000,
    );
    // The grid draws only the rows of chips in view: its first rows, every chip with its picture.
    await desktop.waitFor(
      `document.querySelectorAll('.page-chip').length > 0 && [...document.querySelectorAll('.page-chip')].every((chip) => !!chip.querySelector('img'))`,
      60_000,
    );
    expect(await desktop.eval(`return document.querySelectorAll('.page-chip').length;`)).toBeLessThan(100);
    // Pictures end with page 80: scrolled to it, page 81 shows its number.
    await scrollGridTo(desktop, 81);
    expect(await desktop.eval(`return !!document.querySelector(".page-chip[data-page='80'] img");`)).toBe(
      true,
    );
    expect(await desktop.text(".page-chip[data-page='81'] .page-chip-number")).toBe("81");

    // Operations on the long grid answer at once.
    await scrollGridTo(desktop, 1);
    await chipButton(desktop, 0, 3);
    await scrollGridTo(desktop, 500, true);
    await pageChipButton(desktop, 500, 0);
    expect((await captions(desktop)).slice(-2)).toEqual(["Page 500 · 0°", "Page 499 · 0°"]);
    await scrollGridTo(desktop, 2);
    await chipButton(desktop, 0, 1);
    expect(await kept(desktop)).toBe("499/500 pages kept");
    expect((await captions(desktop))[0]).toBe("Page 2 · 90°");
    expect(await desktop.eval(`return document.querySelector('.page-chip img').style.transform;`)).toContain(
      "rotate(90deg)",
    );
    await desktop.screenshot("tools-organize-500-en");

    await press(desktop, "Run tool");
    const result = await toolResult(desktop, 120_000);
    const pages = pageBoxes(result);
    expect(pages).toHaveLength(499);
    expect(pages[0].rotate).toBe(90);
  });
});
