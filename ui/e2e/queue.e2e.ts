// The compression queue in the real window: files from the launch command line, the open
// dialog, a folder and a drag from another program; the two languages; the narrow layout; what
// the queue makes the web view draw on every frame.
import { writeFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { CHINESE_TITLE, ENGLISH_TITLE } from "./driver";
import { copyRealPdfs, rows, waitForRows } from "./page";
import { writeTextPdf } from "./pdfs";
import { displayPerFile, folderForTest, folderPerFile, launchForTest } from "./setup";

const display = displayPerFile();
const files = folderPerFile("tarnwick-e2e-files-");

describe("files reach the queue", () => {
  it("queues the PDFs of the launch command line as ready rows, once each", async () => {
    const a = writeTextPdf(path.join(files(), "launch-a.pdf"), 1);
    const b = writeTextPdf(path.join(files(), "Launch B.PDF"), 3);
    const notes = path.join(files(), "launch-notes.txt");
    writeFileSync(notes, "not a pdf");
    const desktop = await launchForTest(display(), { args: [a, b, notes, a] });
    await desktop.screenshot("launch");
    await waitForRows(desktop, 2);
    const queued = await rows(desktop);
    expect(queued.map(({ path: p, name, status }) => [p, name, status])).toEqual([
      [a, "launch-a.pdf", "ready"],
      [b, "Launch B.PDF", "ready"],
    ]);
    expect(queued[0].detail).toMatch(/^\d+ B$/);
    expect(await desktop.text(".queue-title span")).toMatch(/^2 files · \d+ (B|KB)$/);
    expect(await desktop.text(".main-button")).toBe("Compress 2 files");
    expect(await desktop.exists(".main-stage.has-files")).toBe(true);
    await desktop.screenshot("queued");
  });

  it("adds files through the dialog and a folder of real PDFs through Add folder", async () => {
    const picked = folderForTest("tarnwick-e2e-picked-");
    const folder = folderForTest("tarnwick-e2e-folder-");
    writeTextPdf(path.join(picked, "chosen.pdf"), 2);
    const real = copyRealPdfs(folder);
    writeFileSync(path.join(folder, "readme.txt"), "skip me");
    const desktop = await launchForTest(display());
    expect(await desktop.exists(".main-stage.is-empty .dropzone")).toBe(true);
    await desktop.screenshot("empty");
    await desktop.click(".dropzone");
    await desktop.answerDialog(picked, 1);
    await waitForRows(desktop, 1);
    // A cancelled dialog changes nothing.
    await desktop.click(".queue-actions button", "Add more");
    await desktop.answerDialog();
    await desktop.click(".queue-actions button", "Add folder");
    await desktop.answerDialog(folder);
    await waitForRows(desktop, 3);
    const queued = await rows(desktop);
    // The dialog's file first, then the folder's PDFs in the scan's order.
    expect(queued[0].path).toBe(path.join(picked, "chosen.pdf"));
    expect(
      queued
        .slice(1)
        .map((row) => row.path)
        .sort(),
    ).toEqual([...real].sort());
    expect(queued.find((row) => row.name === "refcard.pdf")?.detail).toBe("118 KB");
    // A folder addition brings the folder-structure switch onto the Advanced panel.
    await desktop.click(".advanced-toggle");
    expect(await desktop.texts(".advanced-panel .switch-label")).toContain("Preserve folder structure");
    // Adding the same folder again queues nothing twice.
    await desktop.click(".queue-actions button", "Add folder");
    await desktop.answerDialog(folder);
    await desktop.answered("scan_pdf_folder", 2);
    expect(await rows(desktop)).toHaveLength(3);
    await desktop.click(".queue-row .icon-button.remove");
    await waitForRows(desktop, 2);
    await desktop.click(".queue-actions button", "Clear");
    await desktop.waitFor("!!document.querySelector('.dropzone')");
  });

  it("takes only the PDFs of files dragged from another program, on any screen", async () => {
    const dragged = folderForTest("tarnwick-e2e-drag-");
    const pdf = writeTextPdf(path.join(dragged, "a.PDF"), 1);
    const notes = path.join(dragged, "notes.txt");
    writeFileSync(notes, "text");
    const other = writeTextPdf(path.join(dragged, "b.pdf"), 1);
    const desktop = await launchForTest(display());
    await desktop.dragFiles([pdf, notes], 500, 380);
    await waitForRows(desktop, 1);
    expect((await rows(desktop)).map((row) => row.name)).toEqual(["a.PDF"]);
    // A drag that leaves without dropping adds nothing and leaves no highlight.
    await desktop.dragFiles([other], 500, 380, "leave");
    expect(await desktop.exists(".queue-card.dragging")).toBe(false);
    expect(await rows(desktop)).toHaveLength(1);
    // Dropped on the About screen: queued all the same.
    await desktop.click(".nav-entry", "About");
    expect(await desktop.exists(".compress-screen[hidden]")).toBe(true);
    await desktop.dragFiles([other, notes], 500, 380);
    await desktop.click(".nav-entry", "Make PDFs lighter");
    await waitForRows(desktop, 2);
  });
});

describe("the frame", () => {
  it("switches every text, the document language and both titles live, keeping the queue", async () => {
    const a = writeTextPdf(path.join(files(), "lang.pdf"), 1);
    const desktop = await launchForTest(display(), { args: [a], storage: { "tarnwick.outputDir": files() } });
    await waitForRows(desktop, 1);
    expect(await desktop.eval("return localStorage.getItem('tarnwick.locale');")).toBe(null);
    expect(await desktop.text(".rail-version")).toMatch(/^Version 1\.0\.0-rc\.15$/);
    expect(await desktop.text(".app-footer")).toContain("Tarnwick 1.0.0-rc.15");
    await desktop.type(".locale-control select", "zh-CN");
    await desktop.waitForTitle(CHINESE_TITLE);
    expect(await desktop.eval("return document.documentElement.lang;")).toBe("zh-CN");
    expect(await desktop.eval("return localStorage.getItem('tarnwick.locale');")).toBe("zh-CN");
    expect(await desktop.text(".topbar h1")).toBe("让 PDF 轻一点");
    expect(await desktop.text(".main-button")).toBe("压缩 1 个文件");
    expect(await desktop.text(".rail-version")).toBe("版本 1.0.0-rc.15");
    expect(await desktop.texts(".nav-title")).toEqual([
      "让 PDF 轻一点",
      "合并 PDF",
      "拆分 PDF",
      "整理页面",
      "图片转 PDF",
      "隐私清理",
      "关于与隐私",
    ]);
    expect((await rows(desktop)).map((row) => row.name)).toEqual(["lang.pdf"]);
    await desktop.click(".advanced-toggle");
    await desktop.screenshot("chinese");
    await desktop.type(".locale-control select", "en");
    await desktop.waitForTitle(ENGLISH_TITLE);
    expect(await desktop.text(".main-button")).toBe("Compress 1 file");
  });

  it("puts the dock on two columns at 850 px and less", async () => {
    const a = writeTextPdf(path.join(files(), "narrow.pdf"), 1);
    const desktop = await launchForTest(display(), { args: [a] });
    const columns = () =>
      desktop.eval<number>(
        "return getComputedStyle(document.querySelector('.action-dock')).gridTemplateColumns.split(' ').length;",
      );
    await waitForRows(desktop, 1);
    expect(await columns()).toBe(3);
    await desktop.resize(840, 660);
    await desktop.waitFor("window.innerWidth <= 850");
    await desktop.waitFor(
      "getComputedStyle(document.querySelector('.action-dock')).gridTemplateColumns.split(' ').length === 2",
    );
    const layout = await desktop.eval<{
      quality: number;
      dock: number;
      stage: number;
      inside: number;
      column: number;
    }>(`
      const width = (s) => document.querySelector(s).getBoundingClientRect().width;
      return {quality: width('.quality-block'), dock: width('.action-dock'), stage: width('.main-stage'),
              inside: document.querySelector('.main-stage').clientWidth, column: innerWidth - 190};`);
    // The quality block spans the dock's first row; the stage spans the column, and its content
    // is what the scroll bar leaves of it less 28 px.
    expect(layout.quality).toBeGreaterThan(layout.dock - 40);
    expect(Math.round(layout.stage)).toBe(layout.column);
    expect(Math.round(layout.dock)).toBe(layout.inside - 28);
    await desktop.screenshot("narrow");
  });
});

// Under software rendering, a frame of a running batch costs several times more when the queue's
// scrolling list sits inside a rounded clip or its card casts a soft shadow, and a row animating
// anything but opacity and transform is painted again on every frame while its file is processing;
// one animating smoothly has the whole window composed on every frame.
describe("the queue's drawing", () => {
  it("has no rounded clip or shadow around the list and animates a processing row in steps, through opacity and transform only", async () => {
    const a = writeTextPdf(path.join(files(), "drawn.pdf"), 1);
    const desktop = await launchForTest(display(), { args: [a] });
    await waitForRows(desktop, 1);
    const roundedClips = () =>
      desktop.eval<string[]>(`
        const found = [];
        for (let e = document.querySelector('.queue-list'); e; e = e.parentElement) {
          const style = getComputedStyle(e);
          const clips = style.overflowX !== 'visible' || style.overflowY !== 'visible';
          const rounded = ['borderTopLeftRadius', 'borderTopRightRadius', 'borderBottomLeftRadius', 'borderBottomRightRadius']
            .some((corner) => parseFloat(style[corner]) > 0);
          if (clips && rounded) found.push(e.className);
        }
        return found;`);
    expect(await roundedClips()).toEqual([]);
    expect(
      await desktop.eval("return getComputedStyle(document.querySelector('.queue-card')).boxShadow;"),
    ).toBe("none");

    await desktop.eval(`window.__TARNWICK_IPC__.deliverAll([['compression-progress',
      {index: 0, total: 1, inputPath: ${JSON.stringify(a)}, result: null}]]); return null;`);
    await desktop.waitFor("!!document.querySelector('.queue-row.processing .pulse-dot')");
    const animated = await desktop.eval<string[]>(`
      const running = document.getAnimations().filter((animation) => animation.playState === 'running');
      const properties = running.flatMap((animation) => animation.effect.getKeyframes())
        .flatMap((frame) => Object.keys(frame))
        .filter((key) => !['offset', 'computedOffset', 'easing', 'composite'].includes(key));
      return [...new Set(properties)].sort();`);
    expect(animated).toEqual(["opacity", "transform"]);
    // In steps: a smooth pulse has the whole window composed on every frame of a batch.
    const easings = await desktop.eval<string[]>(`
      const running = document.getAnimations().filter((animation) => animation.playState === 'running');
      return [...new Set(running.flatMap((animation) => animation.effect.getKeyframes()).map((frame) => frame.easing))];`);
    expect(easings.length).toBeGreaterThan(0);
    for (const easing of easings) expect(easing).toMatch(/^steps\(/);
    await desktop.screenshot("processing");
  });
});
