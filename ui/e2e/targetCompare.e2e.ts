// Target-size compression and the before/after comparison on the compression screen, in the
// real window against the real backend.
import { execFileSync } from "node:child_process";
import { existsSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { type Desktop } from "./driver";
import { writePhotoPdf, writeTextPdf } from "./pdfs";
import { displayPerFile } from "./setup";
import { goTo, openWorkspace, queueFolder } from "./toolSteps";

const display = displayPerFile();

const targetButtonDisabled = (desktop: Desktop) =>
  desktop.eval<boolean>(`return document.querySelector('.target-size-button').disabled;`);

async function openAdvanced(desktop: Desktop) {
  await goTo(desktop, "compress");
  await desktop.click(".advanced-toggle");
  await desktop.waitFor(`!!document.querySelector('#target-size-input')`);
}

describe("compress to target", () => {
  it("writes the first file near the typed size, refuses an invalid size, and rides out a cancel", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    const input = writePhotoPdf(path.join(work.input, "photo.pdf"), path.join(work.input, ".."), 3);
    const inputBytes = statSync(input).size;
    await goTo(desktop, "merge");
    await queueFolder(desktop, work.input, 1);
    await openAdvanced(desktop);

    for (const text of ["", "0", "abc"]) {
      await desktop.type("#target-size-input", text);
      expect(await targetButtonDisabled(desktop)).toBe(true);
    }
    await desktop.type("#target-size-input", "-1");
    expect(await targetButtonDisabled(desktop)).toBe(false);
    await desktop.click(".target-size-button");
    await desktop.waitFor(`document.querySelector('.app-notice')?.textContent`);
    expect(await desktop.text(".app-notice")).toBe("Target size must be between 0.1 MB and 10 GB");
    await desktop.click(".app-notice");

    const targetMb = Math.max(0.1, Math.round((inputBytes / 2 / 1048576) * 10) / 10);
    await desktop.type("#target-size-input", String(targetMb));
    await desktop.screenshot("compress-target-en");
    // Backend commands are held while the page is watched, as a long search would keep the
    // command thread busy: the compression then cannot end before the page has been seen in
    // its cancelling state, however fast the machine. The cancel is pressed from inside the
    // page and what the button showed is read back afterwards.
    await desktop.request({ op: "hold" });
    await desktop.eval(`
      window.__seen = [];
      const note = (label) => window.__seen.push([label, document.querySelector('.main-button').textContent]);
      document.querySelector('.target-size-button').click();
      setTimeout(() => {
        note('started');
        document.querySelector('.main-button.cancel').click();
        setTimeout(() => {
          note('cancel');
          setTimeout(() => note('later'), 200);
        }, 0);
      }, 30);
      return null;`);
    await desktop.waitFor(`window.__seen.length === 3`);
    await desktop.request({ op: "release" });
    await desktop.waitFor(`!document.querySelector('.main-button.cancel')`, 120_000);
    expect(await desktop.eval(`return window.__seen;`)).toEqual([
      ["started", "Cancel processing"],
      ["cancel", "Cancelling…"],
      ["later", "Cancelling…"],
    ]);
    expect(await desktop.exists(".app-notice")).toBe(false);

    const output = path.join(work.output, "photo-target.pdf");
    expect(existsSync(output)).toBe(true);
    expect(statSync(output).size).toBeLessThan(inputBytes);
    // No row shows the output; the tool screens show it as their result.
    expect(await desktop.exists(".queue-row.done")).toBe(false);
    await goTo(desktop, "split");
    expect(await desktop.text(".tool-result")).toBe(output);
  });
});

describe("before/after comparison", () => {
  it("shows the first pages of a compressed row side by side and closes from its backdrop", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    const photos = writePhotoPdf(path.join(work.input, "..", "photos.pdf"), path.join(work.input, ".."), 2);
    const text = writeTextPdf(path.join(work.input, "..", "text.pdf"), 1);
    execFileSync("qpdf", ["--empty", "--pages", photos, text, "--", path.join(work.input, "mixed.pdf")]);
    await goTo(desktop, "merge");
    await queueFolder(desktop, work.input, 1);
    await goTo(desktop, "compress");
    await desktop.click(".main-button");
    await desktop.waitFor(
      `!!document.querySelector('.queue-row.done') && !document.querySelector('.main-button.cancel')`,
      120_000,
    );

    await desktop.click(".queue-row.done .row-actions button");
    await desktop.waitFor(`!!document.querySelector('.comparison-dialog')`, 60_000);
    expect(await desktop.exists(".app-notice")).toBe(false);
    expect(await desktop.text(".comparison-head span")).toBe("mixed.pdf");
    expect(await desktop.texts(".comparison-page")).toEqual(["Page 1", "Page 2", "Page 3"]);
    const cells = await desktop.eval<string[]>(
      `return [...document.querySelectorAll('.comparison-cell')].map((cell) => cell.querySelector('img') ? 'picture' : cell.textContent);`,
    );
    expect(cells).toEqual([
      "picture",
      "picture",
      "picture",
      "picture",
      "Preview unavailable",
      "Preview unavailable",
    ]);
    await desktop.screenshot("compress-comparison-en");

    // A click inside the dialog keeps it; one on the backdrop closes it.
    await desktop.click(".comparison-cell img");
    expect(await desktop.exists(".comparison-dialog")).toBe(true);
    await desktop.click(".comparison-backdrop");
    expect(await desktop.exists(".comparison-dialog")).toBe(false);

    await desktop.type(".locale-control select", "zh-CN");
    await desktop.click(".queue-row.done .row-actions button");
    await desktop.waitFor(`!!document.querySelector('.comparison-dialog')`, 60_000);
    expect(await desktop.texts(".comparison-columns span")).toEqual(["原始文件", "压缩后"]);
    await desktop.screenshot("compress-comparison-zh-CN");
    await desktop.click(".comparison-head button");
    expect(await desktop.exists(".comparison-dialog")).toBe(false);
  });
});

describe("the comparison dialog from the keyboard", () => {
  // The focused element, named by its accessible name or class.
  const focused = (desktop: Desktop) =>
    desktop.eval<string>(`
      const element = document.activeElement;
      if (!element || element === document.body) return 'body';
      const inside = !!element.closest('.comparison-dialog');
      return (inside ? 'dialog:' : 'page:') + (element.getAttribute('aria-label') || element.className);`);

  it("asks once however often it is clicked, keeps Tab inside, shows a notice above it, and gives the focus back on Escape", async () => {
    const work = await openWorkspace(display());
    const { desktop } = work;
    writePhotoPdf(path.join(work.input, "photos.pdf"), path.join(work.input, ".."), 3);
    await goTo(desktop, "merge");
    await queueFolder(desktop, work.input, 1);
    await goTo(desktop, "compress");
    await desktop.click(".main-button");
    await desktop.waitFor(
      `!!document.querySelector('.queue-row.done') && !document.querySelector('.main-button.cancel')`,
      120_000,
    );

    // Counts the previews the page asks for.
    await desktop.eval(`
      const handler = window.webkit.messageHandlers.tarnwick;
      const send = handler.postMessage.bind(handler);
      // The handler is a wrapper the web view may collect and make anew, without this hook,
      // unless the page holds on to it.
      window.__hookedHandler = handler;
      window.__previews = 0;
      handler.postMessage = (message) => {
        if (JSON.parse(message).cmd === 'pdf_page_previews') window.__previews += 1;
        return send(message);
      };
      return null;`);
    const compare = '.queue-row.done button[aria-label="Compare before and after"]';
    // Clicked three times with the real pointer while the backend is still busy with the first.
    await desktop.request({ op: "hold" });
    for (let i = 0; i < 3; ++i) await desktop.pointerClick(compare);
    await desktop.request({ op: "release" });
    await desktop.waitFor(`!!document.querySelector('.comparison-dialog')`, 60_000);
    expect(await desktop.eval(`return window.__previews;`)).toBe(2);

    expect(await focused(desktop)).toBe("dialog:Close");
    const seen: string[] = [];
    for (const key of ["Tab", "Tab", "Tab", "shift+Tab", "shift+Tab"]) {
      await desktop.keys(key);
      seen.push(await focused(desktop));
    }
    expect(seen).toEqual([
      "dialog:comparison-pages",
      "dialog:Close",
      "dialog:comparison-pages",
      "dialog:Close",
      "dialog:comparison-pages",
    ]);

    // A notice that comes while the dialog is open (here a second comparison asked for from
    // behind it) shows above the backdrop, and a click clears it without closing the dialog.
    await desktop.request({ op: "hold" });
    await desktop.eval(`document.querySelector(${JSON.stringify(compare)}).click(); return null;`);
    await desktop.waitFor(`document.querySelector('.app-notice')?.textContent`);
    expect(
      await desktop.eval(`
        const box = document.querySelector('.app-notice').getBoundingClientRect();
        return !!document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2).closest('.app-notice');`),
    ).toBe(true);
    await desktop.screenshot("compress-comparison-notice-en");
    await desktop.pointerClick(".app-notice");
    await desktop.waitFor(`!document.querySelector('.app-notice')`);
    expect(await desktop.exists(".comparison-dialog")).toBe(true);
    await desktop.request({ op: "release" });
    // The backend answers in order: once this call is answered, so are the previews.
    await desktop.eval(`await call('startup_files'); return null;`);
    await desktop.waitFor(`window.__previews === 4 && !!document.querySelector('.comparison-dialog')`);

    await desktop.keys("Escape");
    await desktop.waitFor(`!document.querySelector('.comparison-dialog')`);
    expect(await focused(desktop)).toBe("page:Compare before and after");
  });
});
