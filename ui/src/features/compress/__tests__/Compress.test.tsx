// The compression screen's wiring against a stand-in for the desktop program: the argument
// object of a batch, additions and events that overlap, and the cancel answers.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../../api/__tests__/fakeShell";
import type { CompressionResult } from "../../../api/types";
import { Page } from "../../../test/page";
import { deferred, render, unmount } from "../../../test/render";
import { CompressScreen } from "../CompressScreen";

type Answer = (args: Record<string, unknown>) => unknown;

async function start(answers: Record<string, Answer>) {
  const shell = installFakeShell((cmd, args) => {
    const answer = answers[cmd];
    if (answer) return answer(args);
    if (cmd === "startup_files") return [];
    if (cmd === "app:version") return "1.0.0-rc.15";
    return null;
  });
  await render(
    <Page>
      <CompressScreen screen="compress" />
    </Page>,
  );
  return shell;
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
const rowPaths = () =>
  [...document.querySelectorAll("li.queue-row")].map((li) => (li as HTMLElement).dataset.path);
const rowStatus = (path: string) => document.querySelector(`li.queue-row[data-path="${path}"]`)?.className;

function button(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll("button")].find((b) => b.textContent?.includes(text));
  if (!found) throw new Error(`no button ${text}`);
  return found as HTMLButtonElement;
}

async function click(element: Element) {
  await act(async () => (element as HTMLElement).click());
}

function result(inputPath: string): CompressionResult {
  return {
    inputPath,
    outputPath: "/out/x.pdf",
    inputBytes: 100,
    outputBytes: 40,
    savedPercent: 60,
    success: true,
    error: null,
    imagesProcessed: 1,
    targetDpi: 160,
    strategy: "color",
    errorCode: null,
    durationMs: 5,
    imagesSeen: 1,
    imagesDownsampled: 1,
    usedOriginal: false,
  };
}

beforeEach(() => localStorage.clear());
afterEach(async () => {
  await unmount();
  delete window.webkit;
});

describe("a batch", () => {
  it("sends the argument object in its order and records the answer in the history", async () => {
    localStorage.setItem("tarnwick.outputDir", "/out");
    localStorage.setItem("tarnwick.quality", "smallest");
    localStorage.setItem("tarnwick.advanced", '{"jpegQuality":50,"note":"kept"}');
    const batch = deferred<CompressionResult[]>();
    const shell = await start({
      startup_files: () => ["/in/a.pdf", "/in/b.pdf"],
      inspect_files: () => ({ "/in/a.pdf": 100, "/in/b.pdf": 200 }),
      compress_pdfs: () => batch.promise,
    });
    await settle();
    expect(rowPaths()).toEqual(["/in/a.pdf", "/in/b.pdf"]);
    // Written at start with the values in force.
    expect(localStorage.getItem("tarnwick.advancedEnabled")).toBe("false");
    expect(localStorage.getItem("tarnwick.advanced")).toBe(
      '{"targetDpi":160,"jpegQuality":50,"autoGrayscale":true,"autoBlackWhite":true,"note":"kept"}',
    );

    await click(button("Advanced"));
    const password = document.querySelector<HTMLInputElement>(".advanced-panel input[type=password]")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(password, "secret");
      password.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("Compress 2 files"));
    // A second click while the first batch runs starts nothing.
    expect(button("Cancel processing")).toBeDefined();
    const sent = shell.calls().filter((call) => call.cmd === "compress_pdfs");
    expect(sent).toHaveLength(1);
    expect(Object.keys(sent[0].args)).toEqual([
      "paths",
      "outputDir",
      "quality",
      "advancedSettings",
      "password",
      "filePasswords",
      "preserveEncryption",
      "inputRoot",
      "preserveStructure",
    ]);
    expect(sent[0].args).toEqual({
      paths: ["/in/a.pdf", "/in/b.pdf"],
      outputDir: "/out",
      quality: "smallest",
      advancedSettings: {
        targetDpi: 160,
        jpegQuality: 50,
        autoGrayscale: true,
        autoBlackWhite: true,
        note: "kept",
      },
      password: "secret",
      filePasswords: {},
      preserveEncryption: true,
      inputRoot: null,
      preserveStructure: true,
    });

    await act(async () =>
      shell.emit("compression-progress", { index: 0, total: 2, inputPath: "/in/a.pdf", result: null }),
    );
    expect(rowStatus("/in/a.pdf")).toContain("processing");
    await act(async () =>
      shell.emit("compression-progress", {
        index: 0,
        total: 2,
        inputPath: "/in/a.pdf",
        result: result("/in/a.pdf"),
      }),
    );
    expect(document.querySelector(".running-text")?.textContent).toMatch(/^Processed 1\/2 · \d+s$/);
    await act(async () => batch.resolve([result("/in/a.pdf")]));
    await settle();
    expect(rowStatus("/in/b.pdf")).toContain("ready");
    const [entry] = JSON.parse(localStorage.getItem("tarnwick.history")!);
    expect(entry).toMatchObject({ files: 1, succeeded: 1, inputBytes: 100, outputBytes: 40, mode: "custom" });
    expect(document.querySelector(".result-bar strong")?.textContent).toBe("1 file completed");
  });

  it("does nothing without an output folder", async () => {
    const shell = await start({
      startup_files: () => ["/in/a.pdf"],
      inspect_files: () => ({ "/in/a.pdf": 1 }),
    });
    await settle();
    expect(button("Compress 1 file").disabled).toBe(true);
    expect(shell.calls().some((call) => call.cmd === "compress_pdfs")).toBe(false);
  });

  // The disabled main button says why as its title; an enabled one has none.
  it.each([
    ["en", [], null, "Add PDF files first · Choose an output folder first"],
    ["en", ["/in/a.pdf"], null, "Choose an output folder first"],
    ["en", [], "/out", "Add PDF files first"],
    ["en", ["/in/a.pdf"], "/out", null],
    ["zh-CN", [], null, "请先添加 PDF 文件 · 请先选择输出文件夹"],
    ["zh-CN", ["/in/a.pdf"], null, "请先选择输出文件夹"],
  ] as const)(
    "in %s with files %j and output folder %j, the main button's reason is %j",
    async (locale, files, outputDir, reason) => {
      localStorage.setItem("tarnwick.locale", locale);
      if (outputDir !== null) localStorage.setItem("tarnwick.outputDir", outputDir);
      await start({ startup_files: () => files, inspect_files: () => ({}) });
      await settle();
      const main = document.querySelector<HTMLButtonElement>(".main-button")!;
      expect(main.disabled).toBe(reason !== null);
      expect(main.getAttribute("title")).toBe(reason);
    },
  );
});

describe("changes that overlap", () => {
  it("keeps rows added and changed while an addition waits for its sizes", async () => {
    const sizes = [deferred<Record<string, number>>(), deferred<Record<string, number>>()];
    let asked = 0;
    const shell = await start({ inspect_files: () => sizes[asked++].promise });
    const drop = (paths: string[]) =>
      act(async () => shell.emit("shell:drag-drop", { paths, position: { x: 1, y: 1 } }));
    await drop(["/d/a.pdf", "/d/b.pdf", "/d/notes.txt"]);
    await drop(["/d/B.PDF", "/d/c.pdf"]);
    // The second addition answers first; then a progress event for one of its rows.
    await act(async () => sizes[1].resolve({ "/d/B.PDF": 5, "/d/c.pdf": 6 }));
    await act(async () =>
      shell.emit("compression-progress", { index: 0, total: 1, inputPath: "/d/c.pdf", result: null }),
    );
    await act(async () => sizes[0].resolve({ "/d/a.pdf": 1, "/d/b.pdf": 2 }));
    await settle();
    // b.pdf is already queued as B.PDF, so only a.pdf joins, and c.pdf keeps its event.
    expect(rowPaths()).toEqual(["/d/B.PDF", "/d/c.pdf", "/d/a.pdf"]);
    expect(rowStatus("/d/c.pdf")).toContain("processing");
    expect(shell.calls().find((call) => call.cmd === "inspect_files")?.args).toEqual({
      paths: ["/d/a.pdf", "/d/b.pdf"],
    });
  });
});

describe("cancel", () => {
  it.each([
    ["en", false, null, "Cancel processing"],
    ["en", "reject", "Could not cancel. Try again.", "Cancel processing"],
    ["zh-CN", "reject", "取消请求失败，请重试", "取消处理"],
    ["en", true, null, "Cancelling…"],
  ] as const)("in %s, answered %s", async (locale, answer, notice, buttonText) => {
    localStorage.setItem("tarnwick.locale", locale);
    localStorage.setItem("tarnwick.outputDir", "/out");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await start({
      startup_files: () => ["/in/a.pdf"],
      inspect_files: () => ({}),
      compress_pdfs: () => new Promise(() => {}),
      cancel_compression: () => (answer === "reject" ? Promise.reject("no channel") : answer),
    });
    await settle();
    await click(document.querySelector(".main-button")!);
    await click(document.querySelector(".main-button.cancel")!);
    await settle();
    expect(document.querySelector(".main-button.cancel")?.textContent).toBe(buttonText);
    expect(document.querySelector(".app-notice")?.textContent ?? null).toBe(notice);
    error.mockRestore();
  });
});

describe("the comparison dialog", () => {
  const previewsAsked = (shell: Awaited<ReturnType<typeof start>>) =>
    shell
      .calls()
      .filter((call) => call.cmd === "pdf_page_previews")
      .map((call) => call.args.path);
  // Shift+Tab is sent the way the web view reports it, with no key name of its own.
  const key = (name: string, shiftKey = false) =>
    act(async () => {
      const key = name === "Tab" && shiftKey ? "Unidentified" : name;
      (document.activeElement ?? document.body).dispatchEvent(
        new KeyboardEvent("keydown", { key, code: name, shiftKey, bubbles: true, cancelable: true }),
      );
    });

  it("renders a row's previews once however often it is asked, keeps the focus inside, closes on Escape and returns the focus", async () => {
    localStorage.setItem("tarnwick.outputDir", "/out");
    const previews = [deferred<unknown[]>(), deferred<unknown[]>()];
    let asked = 0;
    const shell = await start({
      startup_files: () => ["/in/a.pdf"],
      inspect_files: () => ({ "/in/a.pdf": 100 }),
      compress_pdfs: () => [result("/in/a.pdf")],
      // Both sides of one comparison share an answer.
      pdf_page_previews: () => previews[Math.floor(asked++ / 2)].promise,
    });
    await settle();
    await click(button("Compress 1 file"));
    await act(async () =>
      shell.emit("compression-progress", {
        index: 0,
        total: 1,
        inputPath: "/in/a.pdf",
        result: result("/in/a.pdf"),
      }),
    );
    await settle();

    const compare = document.querySelector<HTMLButtonElement>(
      '.queue-row button[aria-label="Compare before and after"]',
    )!;
    compare.focus();
    for (let i = 0; i < 3; ++i) await click(compare);
    expect(previewsAsked(shell)).toEqual(["/in/a.pdf", "/out/x.pdf"]);
    const onePage = [{ page: 1, width: 10, height: 10, imageDataUrl: null }];
    await act(async () => previews[0].resolve(onePage));
    await settle();

    const close = document.querySelector<HTMLButtonElement>('.comparison-dialog button[aria-label="Close"]')!;
    const pages = document.querySelector<HTMLElement>(".comparison-pages")!;
    expect(document.activeElement).toBe(close);
    await key("Tab", true);
    expect(document.activeElement).toBe(pages);
    await key("Tab");
    expect(document.activeElement).toBe(close);
    // Focus that got outside (here onto the page behind) comes back with the next Tab.
    compare.focus();
    await key("Tab");
    expect(document.activeElement).toBe(close);

    // Once the dialog has been made the row can be compared again; the new comparison replaces
    // the one shown and the focus still goes back to the compare button in the end.
    await click(compare);
    expect(previewsAsked(shell)).toHaveLength(4);
    expect(document.querySelector(".app-notice")?.textContent).toBe("Generating local comparison…");
    await act(async () => previews[1].resolve([...onePage, ...onePage]));
    await settle();
    expect(document.querySelectorAll(".comparison-block")).toHaveLength(2);
    await key("Escape");
    expect(document.querySelector(".comparison-dialog")).toBeNull();
    expect(document.activeElement).toBe(compare);
  });
});
