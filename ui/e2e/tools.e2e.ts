// The merge, split, convert and privacy screens in the real window against the real backend;
// the files they write are read back with qpdf.
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { programs, type Desktop } from "./driver";
import { encryptPdf, writePng, writeTextPdf } from "./pdfs";
import { displayPerFile } from "./setup";
import {
  emptyFolder,
  files,
  goTo,
  openWorkspace,
  pageBoxes,
  pageCount,
  press,
  outOfView,
  queueFolder,
  resizeTo,
  screenIds,
  toolResult,
  writeWidthsPdf,
} from "./toolSteps";

const display = displayPerFile();

// Drags line `from` of the merge list onto line `to` the way the page sees a pointer drag.
async function dragLine(desktop: Desktop, from: number, to: number) {
  await desktop.eval(`
    const lines = document.querySelectorAll('.tool-file');
    const transfer = new DataTransfer();
    const fire = (element, type) =>
      element.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
    fire(lines[${from}], 'dragstart');
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    fire(lines[${to}], 'dragover');
    fire(lines[${to}], 'drop');
    fire(lines[${from}], 'dragend');
    return null;`);
}

// The merge screen with a.pdf, b.pdf and c.pdf queued (pages 401, 402 and 403 points wide, two,
// one and three of them).
async function mergeOfThree() {
  const work = await openWorkspace(display());
  writeWidthsPdf(path.join(work.input, "a.pdf"), [401, 401]);
  writeWidthsPdf(path.join(work.input, "b.pdf"), [402]);
  writeWidthsPdf(path.join(work.input, "c.pdf"), [403, 403, 403]);
  await goTo(work.desktop, "merge");
  await queueFolder(work.desktop, work.input, 3);
  return work;
}

describe("merge", () => {
  it("merges three PDFs in the queue order left by a drag, and keeps the result on every screen", async () => {
    const work = await mergeOfThree();
    const { desktop } = work;
    expect(await desktop.texts(".tool-file-name")).toEqual(["⋮⋮ 1. a.pdf", "⋮⋮ 2. b.pdf", "⋮⋮ 3. c.pdf"]);

    await dragLine(desktop, 2, 0);
    await desktop.waitFor(`document.querySelector('.tool-file-name').textContent.includes('c.pdf')`);
    expect(await desktop.texts(".tool-file-name")).toEqual(["⋮⋮ 1. c.pdf", "⋮⋮ 2. a.pdf", "⋮⋮ 3. b.pdf"]);
    expect(await desktop.exists(".tool-file.dragging")).toBe(false);
    // A drop on itself changes nothing.
    await dragLine(desktop, 1, 1);
    expect(await desktop.texts(".tool-file-name")).toEqual(["⋮⋮ 1. c.pdf", "⋮⋮ 2. a.pdf", "⋮⋮ 3. b.pdf"]);

    await desktop.type(".tool-field input", "joined");
    await press(desktop, "Run tool");
    const result = await toolResult(desktop);
    // The name goes as typed: the backend adds no extension.
    expect(result).toBe(path.join(work.output, "joined"));
    expect(pageBoxes(result).map((page) => page.width)).toEqual([403, 403, 403, 401, 401, 402]);
    await desktop.screenshot("tools-merge-en");

    // The queue order is the compression screen's order too.
    await goTo(desktop, "compress");
    expect(await desktop.texts(".queue-row .row-name")).toEqual(["c.pdf", "a.pdf", "b.pdf"]);

    for (const screen of ["split", "organize", "convert", "privacy", "merge"] as const) {
      await goTo(desktop, screen);
      expect(await desktop.text(".tool-result")).toContain(result);
    }
  });

  it("reorders from the keyboard with each line's move buttons, and merges in that order", async () => {
    const work = await mergeOfThree();
    const { desktop } = work;
    const order = () => desktop.texts(".tool-file-name");
    const focused = () =>
      desktop.eval<string | null>(`return document.activeElement?.getAttribute('aria-label') ?? null;`);

    await desktop.eval(
      `document.querySelector('.tool-file button[aria-label="Move c.pdf up"]').focus(); return null;`,
    );
    await desktop.keys("Return");
    expect(await order()).toEqual(["⋮⋮ 1. a.pdf", "⋮⋮ 2. c.pdf", "⋮⋮ 3. b.pdf"]);
    expect(await focused()).toBe("Move c.pdf up");
    // At the top the focus passes to the same file's other button.
    await desktop.keys("Return");
    expect(await order()).toEqual(["⋮⋮ 1. c.pdf", "⋮⋮ 2. a.pdf", "⋮⋮ 3. b.pdf"]);
    expect(await focused()).toBe("Move c.pdf down");
    expect(await desktop.text(".tool-file-announcement")).toBe("c.pdf moved to position 1 of 3");

    // Tab goes on through c's password field to the next file's buttons.
    await desktop.keys("Tab", "Tab", "Tab");
    expect(await focused()).toBe("Move a.pdf down");
    await desktop.keys("space");
    expect(await order()).toEqual(["⋮⋮ 1. c.pdf", "⋮⋮ 2. b.pdf", "⋮⋮ 3. a.pdf"]);
    expect(await focused()).toBe("Move a.pdf up");
    await desktop.screenshot("tools-merge-keyboard-en");

    await press(desktop, "Run tool");
    const result = await toolResult(desktop);
    expect(pageBoxes(result).map((page) => page.width)).toEqual([403, 403, 403, 402, 401, 401]);
  });

  it("keeps Run disabled for a single file", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    writeTextPdf(path.join(work.input, "only.pdf"), 2);
    await goTo(desktop, "merge");
    await queueFolder(desktop, work.input, 1);
    expect(await desktop.eval(`return document.querySelector('.tool-button.run').disabled;`)).toBe(true);
    await goTo(desktop, "split");
    expect(await desktop.eval(`return document.querySelector('.tool-button.run').disabled;`)).toBe(false);
  });
});

describe("split", () => {
  it("writes one file per page, every N pages and custom ranges, and refuses an unreadable range", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    writeWidthsPdf(path.join(work.input, "five.pdf"), [301, 302, 303, 304, 305]);
    await goTo(desktop, "split");
    await queueFolder(desktop, work.input, 1);
    const widths = (name: string) => pageBoxes(path.join(work.output, name)).map((page) => page.width);

    await press(desktop, "Run tool");
    expect(await toolResult(desktop)).toBe(path.join(work.output, "five-part-1.pdf"));
    expect(files(work.output)).toHaveLength(5);
    expect([1, 2, 3, 4, 5].map((n) => widths(`five-part-${n}.pdf`))).toEqual([
      [301],
      [302],
      [303],
      [304],
      [305],
    ]);

    emptyFolder(work.output);
    await press(desktop, "Every N pages");
    await desktop.type(".tool-field input", "");
    expect(await desktop.eval(`return document.querySelector('.tool-field input').value;`)).toBe("1");
    await desktop.type(".tool-field input", "2");
    await desktop.screenshot("tools-split-en");
    await press(desktop, "Run tool");
    await toolResult(desktop);
    expect(files(work.output)).toEqual(["five-part-1.pdf", "five-part-2.pdf", "five-part-3.pdf"]);
    expect([1, 2, 3].map((n) => widths(`five-part-${n}.pdf`))).toEqual([[301, 302], [303, 304], [305]]);

    emptyFolder(work.output);
    await press(desktop, "Custom ranges");
    await desktop.type(".tool-wide-input", "4-9; 2,1");
    await press(desktop, "Run tool");
    await toolResult(desktop);
    expect(files(work.output)).toEqual(["five-part-1.pdf", "five-part-2.pdf"]);
    expect(widths("five-part-1.pdf")).toEqual([304, 305]);
    expect(widths("five-part-2.pdf")).toEqual([302, 301]);

    emptyFolder(work.output);
    await desktop.type(".tool-wide-input", "1-3,x");
    await press(desktop, "Run tool");
    expect(await toolResult(desktop)).toBe("Processing failed： Error: Invalid page range");
    expect(await desktop.exists(".tool-result.error")).toBe(true);
    expect(files(work.output)).toEqual([]);
    await desktop.screenshot("tools-split-error-en");

    // The same failure in Chinese.
    await desktop.type(".locale-control select", "zh-CN");
    await press(desktop, "运行");
    expect(await toolResult(desktop)).toBe("处理失败： Error: 页码范围格式不正确");
    await desktop.screenshot("tools-split-error-zh-CN");
  });
});

describe("passwords", () => {
  it("merge needs the per-file password while split takes the global one", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    const plain = writeWidthsPdf(path.join(work.output, "..", "plain.pdf"), [201, 202]);
    encryptPdf(plain, path.join(work.input, "a-locked.pdf"), "sesame");
    writeWidthsPdf(path.join(work.input, "b-open.pdf"), [203]);
    await goTo(desktop, "merge");
    await queueFolder(desktop, work.input, 2);

    // The global password, typed on the Advanced panel.
    await goTo(desktop, "compress");
    await desktop.click(".advanced-toggle");
    await desktop.type(".advanced-panel input[type=password]", "sesame");

    await goTo(desktop, "merge");
    await press(desktop, "Run tool");
    expect(await toolResult(desktop)).toBe("Processing failed： encrypted_pdf|Password required");

    await goTo(desktop, "split");
    await press(desktop, "Run tool");
    expect(await toolResult(desktop)).toBe(path.join(work.output, "a-locked-part-1.pdf"));
    expect(pageBoxes(path.join(work.output, "a-locked-part-2.pdf")).map((p) => p.width)).toEqual([202]);

    await goTo(desktop, "merge");
    await desktop.type(".tool-file input", "sesame");
    await press(desktop, "Run tool");
    const merged = await toolResult(desktop);
    expect(merged).toBe(path.join(work.output, "merged.pdf"));
    expect(pageBoxes(merged).map((p) => p.width)).toEqual([201, 202, 203]);
    await desktop.screenshot("tools-merge-password-en");
  });
});

describe("convert", () => {
  it("turns images into a PDF and exports the pictures of a scanned PDF", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    const images = path.join(work.input, "images");
    mkdirSync(images);
    writePng(path.join(images, "1-wide.png"), 300, 200);
    writePng(path.join(images, "2-tall.png"), 200, 300);
    await goTo(desktop, "convert");
    expect(
      await desktop.eval(
        `return [...document.querySelectorAll('.info-card .tool-button.primary')].map((b) => b.disabled);`,
      ),
    ).toEqual([true, true]);

    await press(desktop, "Choose images");
    await desktop.answerDialog(images, 2);
    await desktop.waitFor(`document.querySelectorAll('.image-file-list li').length === 2`);
    expect(await desktop.texts(".image-file-list li")).toEqual(["1. 1-wide.png", "2. 2-tall.png"]);
    // A cancelled dialog keeps the list.
    await press(desktop, "Choose images");
    await desktop.answerDialog();
    expect(await desktop.texts(".image-file-list li")).toHaveLength(2);

    await press(desktop, "Images to PDF");
    const pdf = await toolResult(desktop);
    expect(pdf).toBe(path.join(work.output, "images.pdf"));
    expect(pageCount(pdf)).toBe(2);
    await desktop.screenshot("tools-convert-en");

    // The written PDF is a scan: its pages' pictures come back as PNGs.
    const scans = path.join(work.input, "scans");
    mkdirSync(scans);
    copyFileSync(pdf, path.join(scans, "scan.pdf"));
    await press(desktop, "Choose scanned PDF");
    await desktop.answerDialog(scans, 1);
    await desktop.waitFor(`!document.querySelectorAll('.info-card .tool-button.primary')[1].disabled`);
    await press(desktop, "Export scanned pages");
    expect(await toolResult(desktop)).toBe(path.join(work.output, "scan-page-1.png"));
    expect(existsSync(path.join(work.output, "scan-page-2.png"))).toBe(true);
    expect(statSync(path.join(work.output, "scan-page-1.png")).size).toBeGreaterThan(100);
  });

  it("shows the export's failure without its code and other failures whole", async () => {
    const work = await openWorkspace(display(), { locale: "en" });
    const { desktop } = work;
    encryptPdf(
      writeTextPdf(path.join(work.output, "..", "p.pdf"), 1),
      path.join(work.input, "locked.pdf"),
      "pw",
    );
    await goTo(desktop, "convert");
    await press(desktop, "Choose scanned PDF");
    await desktop.answerDialog(work.input);
    await desktop.waitFor(`!document.querySelectorAll('.info-card .tool-button.primary')[1].disabled`);
    await press(desktop, "Export scanned pages");
    expect(await toolResult(desktop)).toBe("ERROR: Password required");

    await goTo(desktop, "privacy");
    await press(desktop, "Create private copy");
    expect(await toolResult(desktop)).toBe("ERROR: encrypted_pdf|Password required");
  });
});

describe("privacy", () => {
  it("inspects without an output folder, then writes a private copy once a folder is chosen", async () => {
    const work = await openWorkspace(display(), { output: false });
    const { desktop } = work;
    writeTextPdf(path.join(work.input, "notes.pdf"), 3);
    await goTo(desktop, "privacy");
    await press(desktop, "Add PDF");
    await desktop.answerDialog(work.input);
    await desktop.waitFor(`!document.querySelectorAll('.info-card .tool-button')[2].disabled`);
    expect(
      await desktop.eval(`return document.querySelector('.info-card .tool-button.primary').disabled;`),
    ).toBe(true);

    await press(desktop, "Inspect");
    await desktop.waitFor(`!!document.querySelector('.privacy-analysis')`);
    expect(await desktop.texts(".privacy-analysis li")).toEqual([
      "3 pages",
      "0 images",
      "0 metadata fields",
      "0 attachments",
      "No JavaScript",
    ]);
    expect(await desktop.exists(".tool-result")).toBe(false);

    await press(desktop, "Choose output folder");
    await desktop.answerDialog(work.output);
    await desktop.waitFor(`!document.querySelector('.info-card .tool-button.primary').disabled`);
    await press(desktop, "Create private copy");
    const copy = await toolResult(desktop);
    expect(copy).toBe(path.join(work.output, "notes-private.pdf"));
    expect(pageCount(copy)).toBe(3);
    await desktop.screenshot("tools-privacy-en");
    await desktop.type(".locale-control select", "zh-CN");
    await desktop.waitFor(`document.querySelector('.privacy-analysis li').textContent === '3 页'`);
    await desktop.screenshot("tools-privacy-zh-CN");
  });
});

describe("every tool screen", () => {
  it.each(["en", "zh-CN"] as const)("looks finished in %s", async (locale) => {
    const work = await openWorkspace(display(), { locale });
    const { desktop } = work;
    const images = path.join(work.input, "..", "images");
    mkdirSync(images);
    writePng(path.join(images, "scan-1.png"), 300, 400);
    writePng(path.join(images, "scan-2.png"), 400, 300);
    execFileSync(programs.cli, [
      "images",
      path.join(work.input, "album.pdf"),
      ...["scan-1.png", "scan-2.png"].map((name) => path.join(images, name)),
    ]);
    writeTextPdf(path.join(work.input, "report.pdf"), 4);

    await goTo(desktop, "merge");
    await queueFolder(desktop, work.input, 2);
    await desktop.screenshot(`screen-merge-${locale}`);

    await goTo(desktop, "split");
    await desktop.click(".split-mode:nth-child(3)");
    await desktop.type(".tool-wide-input", "1;2");
    await desktop.screenshot(`screen-split-${locale}`);

    await goTo(desktop, "organize");
    await desktop.waitFor(`document.querySelectorAll('.page-chip img').length === 2`);
    await desktop.eval(
      `document.querySelectorAll('.page-chip')[1].querySelectorAll('button')[1].click(); return null;`,
    );
    await desktop.screenshot(`screen-organize-${locale}`);

    await goTo(desktop, "convert");
    await desktop.click(".info-card .tool-buttons button");
    await desktop.answerDialog(images, 2);
    await desktop.waitFor(`document.querySelectorAll('.image-file-list li').length === 2`);
    await desktop.click(".info-card .tool-button.primary");
    await toolResult(desktop);
    await desktop.screenshot(`screen-convert-${locale}`);

    await goTo(desktop, "privacy");
    await desktop.click(".info-card .tool-buttons button:nth-child(3)");
    await desktop.waitFor(`!!document.querySelector('.privacy-analysis')`);
    await desktop.screenshot(`screen-privacy-${locale}`);

    await goTo(desktop, "compress");
    await desktop.click(".advanced-toggle");
    await desktop.type("#target-size-input", "2.5");
    await desktop.screenshot(`screen-compress-target-${locale}`);

    // Every screen, as it was left, at the size the window opens with and at a larger one:
    // every control in view and no text cut.
    const seen: Record<string, string[]> = {};
    for (const [width, height] of [
      [1000, 660],
      [1400, 900],
    ]) {
      await resizeTo(desktop, width, height);
      for (const screen of await screenIds(desktop)) {
        await goTo(desktop, screen);
        await desktop.screenshot(`every-${screen}-${width}x${height}-${locale}`);
        const problems = await outOfView(desktop);
        if (problems.length > 0) seen[`${screen} at ${width} x ${height}`] = problems;
      }
    }
    expect(seen).toEqual({});
  });
});
