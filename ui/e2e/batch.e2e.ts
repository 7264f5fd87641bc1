// Batches in the real window against the real backend: each profile and the custom settings,
// cancelling, an encrypted file retried with its password, the history, and the notice.
import { copyFileSync, existsSync, mkdirSync, readdirSync } from "node:fs";
import path from "node:path";
import { beforeAll, describe, expect, it } from "vitest";
import { recordStatuses, rows, seenStatuses, storedHistory, waitForIdle, waitForRows } from "./page";
import { encryptPdf, writePhotoPdf, writeTextPdf } from "./pdfs";
import { displayPerFile, folderForTest, folderPerFile, launchForTest } from "./setup";
import { outOfView } from "./toolSteps";

const display = displayPerFile();
const files = folderPerFile("tarnwick-e2e-batch-");
let template: string;
let photos: string[];

// Copies of one PDF of photographs (making them takes longer than compressing them).
function photoCopies(folder: string, stem: string, count: number, source = template): string[] {
  return Array.from({ length: count }, (_, n) => {
    const file = path.join(folder, `${stem}-${n + 1}.pdf`);
    copyFileSync(source, file);
    return file;
  });
}

beforeAll(async () => {
  template = writePhotoPdf(path.join(files(), "template.pdf"), files(), 2);
  photos = photoCopies(files(), "photo", 3);
}, 120_000);

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const ISO = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

describe("a batch", () => {
  it("runs with each profile and with custom settings, rows following the progress events", async () => {
    const output = folderForTest("tarnwick-e2e-out-");
    const desktop = await launchForTest(display(), { args: photos });
    await waitForRows(desktop, 3);
    // No output folder yet: the main button waits for one.
    expect(await desktop.eval("return document.querySelector('.main-button').disabled;")).toBe(true);
    await desktop.click(".output-picker");
    await desktop.answerDialog(output);
    await desktop.waitFor(
      `document.querySelector('.output-picker').textContent.includes(${JSON.stringify(output)})`,
    );

    const runs = [
      { word: "high", label: "Crisp", dpi: "220 DPI" },
      { word: "balanced", label: "Balanced", dpi: "160 DPI" },
      { word: "smallest", label: "Smallest", dpi: "110 DPI" },
    ];
    for (const [n, run] of runs.entries()) {
      await desktop.click(".segment", run.label);
      await recordStatuses(desktop);
      await desktop.click(".main-button", "Compress 3 files");
      if (n === 0) {
        await desktop.waitFor("!!document.querySelector('.running-line')");
        await desktop.screenshot("running");
      }
      await waitForIdle(desktop);
      const done = await rows(desktop);
      expect(done.map((row) => row.status)).toEqual(["done", "done", "done"]);
      for (const row of done) {
        expect(row.detail).toMatch(
          new RegExp(`^\\d+(\\.\\d)? (KB|MB) · 2 images · ${run.dpi} · (Color|Grayscale|B&W enhanced)$`),
        );
        expect(row.pill).toMatch(/^\u2212\d+%$/);
      }
      // Every row went from ready to done while the batch ran, through processing unless the
      // file began and ended within one frame's group of events.
      for (const statuses of Object.values(await seenStatuses(desktop))) {
        const shown = statuses.includes("processing")
          ? statuses
          : [...statuses.slice(0, -1), "processing", "done"];
        expect(shown).toEqual(["done", "ready", "processing", "done"].slice(n === 0 ? 1 : 0));
      }
      const [entry] = await storedHistory(desktop);
      expect(entry).toMatchObject({ files: 3, succeeded: 3, mode: run.word });
      expect(entry.id).toMatch(UUID);
      expect(entry.at).toMatch(ISO);
    }
    expect(await desktop.text(".result-bar .result-text strong")).toBe("3 files completed");
    expect(await desktop.text(".result-saved")).toMatch(/^\d+% saved$/);
    expect(await desktop.text(".result-text span")).toMatch(/ → .* · .* saved · \d+\.\ds$/);
    await desktop.screenshot("done");

    // Custom settings: the segments are disabled and the history says "custom".
    await desktop.click(".advanced-toggle");
    await desktop.type(".advanced-panel select", "archive");
    await desktop.waitFor(
      "document.querySelector('.advanced-panel .field-label b').textContent === '220 DPI'",
    );
    await desktop.type(".advanced-panel input[type=range]", "100");
    expect(
      await desktop.eval("return [...document.querySelectorAll('.segment')].every((b) => b.disabled);"),
    ).toBe(true);
    expect(
      JSON.parse(await desktop.eval<string>("return localStorage.getItem('tarnwick.advanced');")),
    ).toEqual({
      targetDpi: 100,
      jpegQuality: 88,
      autoGrayscale: false,
      autoBlackWhite: false,
    });
    await desktop.screenshot("advanced");
    // At the size the window opens with, the Advanced panel leaves the three rows, the result
    // bar and the dock in view.
    expect(await outOfView(desktop)).toEqual([]);
    expect(
      await desktop.eval(`
        const list = document.querySelector('.queue-list').getBoundingClientRect();
        return [...document.querySelectorAll('li.queue-row')].filter((row) => {
          const box = row.getBoundingClientRect();
          return box.top >= list.top - 0.5 && box.bottom <= list.bottom + 0.5;
        }).length;`),
    ).toBe(3);
    await desktop.click(".main-button", "Compress 3 files");
    await waitForIdle(desktop);
    expect((await rows(desktop)).map((row) => row.detail.includes("· 100 DPI ·"))).toEqual([
      true,
      true,
      true,
    ]);
    expect((await storedHistory(desktop))[0]).toMatchObject({ files: 3, mode: "custom" });
    // Four batches of three files, each under a free name.
    expect(readdirSync(output).filter((name) => name.endsWith(".pdf"))).toHaveLength(12);
    expect(readdirSync(output).some((name) => name.endsWith(".part"))).toBe(false);
  });

  it("stops after cancel: rows never started stay ready and the history counts the started files", async () => {
    const FILES = 9;
    const many = folderForTest("tarnwick-e2e-many-");
    const output = folderForTest("tarnwick-e2e-out-");
    const inputs = photoCopies(many, "scan", FILES);
    const desktop = await launchForTest(display(), {
      args: inputs,
      storage: { "tarnwick.outputDir": output },
    });
    await waitForRows(desktop, FILES);
    // The batch's events wait in the backend, so each worker stops at the start of its first
    // file; the cancel then waits for the held command thread, so the page shows that it is
    // stopping, and the release lets the cancel in before any worker goes on. However busy the
    // machine, the batch starts a file per worker (at most four) and no more.
    await desktop.request({ op: "hold_events" });
    await desktop.click(".main-button", `Compress ${FILES} files`);
    await desktop.waitForHeld((held) => held.events > 0, "event of the batch");
    await desktop.request({ op: "hold" });
    await desktop.click(".main-button.cancel");
    await desktop.waitForHeld((held) => held.commands.includes("cancel_compression"), "cancel");
    expect(await desktop.text(".main-button.cancel")).toBe("Cancelling…");
    expect(await desktop.text(".running-text")).toContain(" · Waiting for current stage");
    await desktop.request({ op: "release" });
    await waitForIdle(desktop);
    const after = await rows(desktop);
    const started = after.filter((row) => row.status === "done" || row.status === "error");
    expect(after.filter((row) => row.status === "processing")).toEqual([]);
    expect(started.length).toBeGreaterThan(0);
    expect(started.length).toBeLessThan(FILES);
    expect(after.filter((row) => row.status === "ready")).toHaveLength(FILES - started.length);
    expect((await storedHistory(desktop))[0]).toMatchObject({ files: started.length });
  });

  it("fails an encrypted PDF with its text, then retries only the failed row with the password", async () => {
    const output = folderForTest("tarnwick-e2e-out-");
    const plain = writeTextPdf(path.join(files(), "plain.pdf"), 2);
    const locked = encryptPdf(
      writeTextPdf(path.join(files(), "to-lock.pdf"), 2),
      path.join(files(), "locked.pdf"),
      "u",
    );
    const desktop = await launchForTest(display(), {
      args: [plain, locked],
      storage: { "tarnwick.outputDir": output },
    });
    await waitForRows(desktop, 2);
    await desktop.click(".main-button", "Compress 2 files");
    await waitForIdle(desktop);
    let [first, second] = await rows(desktop);
    expect(first.status).toBe("done");
    expect(second).toMatchObject({
      status: "error",
      detail: expect.stringMatching(/ · This PDF is encrypted\. Enter its password\.$/),
    });
    expect((await storedHistory(desktop))[0]).toMatchObject({ files: 2, succeeded: 1 });

    await desktop.click(".advanced-toggle");
    await desktop.type(".advanced-panel input[type=password]", "u");
    await recordStatuses(desktop);
    await desktop.click(".queue-actions button", "Retry failed");
    await waitForIdle(desktop);
    [first, second] = await rows(desktop);
    expect(second.status).toBe("done");
    expect(await desktop.exists(".queue-actions .retry")).toBe(false);
    // The first row was not part of the retry.
    expect((await seenStatuses(desktop))[plain]).toEqual(["done"]);
    // The password field sits on the Advanced panel, so this batch ran with the custom settings.
    expect((await storedHistory(desktop))[0]).toMatchObject({ files: 1, succeeded: 1, mode: "custom" });
    expect(existsSync(path.join(output, "locked-compressed.pdf"))).toBe(true);
  });

  it("keeps the newest 50 batches in the history", async () => {
    const output = folderForTest("tarnwick-e2e-out-");
    const old = Array.from({ length: 50 }, (_, i) => ({
      id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      at: "2026-01-01T00:00:00.000Z",
      files: 1,
      succeeded: 1,
      inputBytes: 10,
      outputBytes: 5,
      mode: "high",
    }));
    const one = writeTextPdf(path.join(files(), "history.pdf"), 1);
    const desktop = await launchForTest(display(), {
      args: [one],
      storage: {
        "tarnwick.outputDir": output,
        "tarnwick.history": JSON.stringify(old),
        "tarnwick.quality": "fast",
      },
    });
    await waitForRows(desktop, 1);
    // A stored word that is none of the three highlights no segment and is sent as it is.
    expect(await desktop.exists(".segment.active")).toBe(false);
    await desktop.click(".main-button", "Compress 1 file");
    await waitForIdle(desktop);
    const history = await storedHistory(desktop);
    expect(history).toHaveLength(50);
    expect(history[0]).toMatchObject({ files: 1, succeeded: 1, mode: "fast" });
    expect(history.slice(1)).toEqual(old.slice(0, 49));
  });

  it("shows a failed batch in the notice until it is clicked", async () => {
    const output = folderForTest("tarnwick-e2e-out-");
    const busy = folderForTest("tarnwick-e2e-busy-");
    // Enough photographs that the other batch is still running when the page asks for its own,
    // even on an idle machine.
    const blockers = photoCopies(busy, "b", 64);
    const one = writeTextPdf(path.join(files(), "notice.pdf"), 1);
    mkdirSync(path.join(output, "other"), { recursive: true });
    const desktop = await launchForTest(display(), {
      args: [one],
      storage: { "tarnwick.outputDir": output },
    });
    await waitForRows(desktop, 1);
    // Another batch holds the backend (started on the command channel, not by the page).
    await desktop.eval(`
      call('compress_pdfs', {paths: ${JSON.stringify(blockers)}, outputDir: ${JSON.stringify(path.join(output, "other"))},
        quality: 'high', preserveEncryption: true, preserveStructure: false});
      return null;`);
    await desktop.click(".main-button", "Compress 1 file");
    await desktop.waitFor("!!document.querySelector('.app-notice')");
    expect(await desktop.text(".app-notice")).toBe("A compression job is already running");
    expect((await rows(desktop))[0].status).toBe("ready");
    await desktop.screenshot("notice");
    await desktop.click(".app-notice");
    expect(await desktop.exists(".app-notice")).toBe(false);
    await desktop.eval("await call('cancel_compression'); return null;");
  });
});
