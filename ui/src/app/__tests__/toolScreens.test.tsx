// The tool screens inside the whole page, against a stand-in for the backend: what each action
// sends (members and their order are the command channel's contract), the result line it
// leaves, and the organiser's refresh when answers come late.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { SCREENS, type ScreenId } from "../screens";
import { installFakeShell } from "../../api/__tests__/fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Answer = (args: Record<string, unknown>) => unknown;

const QUEUE = ["/in/a.pdf", "/in/b.pdf"];

function backend(overrides: Record<string, Answer> = {}) {
  const answers: Record<string, Answer> = {
    startup_files: () => QUEUE,
    inspect_files: () => ({ "/in/a.pdf": 1000, "/in/b.pdf": 2000 }),
    pdf_page_count: () => 5,
    pdf_page_previews: () => [],
    ...overrides,
  };
  return installFakeShell((cmd, args) => (answers[cmd] ? answers[cmd](args) : null));
}

let root: Root | null = null;

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => await Promise.resolve());
}

async function renderApp() {
  document.body.innerHTML = '<div id="root"></div>';
  root = createRoot(document.getElementById("root")!);
  await act(async () => root!.render(<App />));
  await settle();
}

// Clicks the rail's entry of the screen, found by its id; answers the entry.
async function goTo(screen: ScreenId): Promise<HTMLButtonElement> {
  const entry = document.querySelector<HTMLButtonElement>(`.nav-entry[data-screen="${screen}"]`);
  if (!entry) throw new Error(`no rail entry for ${screen}`);
  await act(async () => entry.click());
  await settle();
  return entry;
}

function button(text: string): HTMLButtonElement {
  const found = [...document.querySelectorAll<HTMLButtonElement>("main button")].find((b) =>
    b.textContent?.includes(text),
  );
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

async function press(text: string) {
  await act(async () => button(text).click());
  await settle();
}

async function type(selector: string, value: string) {
  const input = document.querySelector<HTMLInputElement>(selector)!;
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle();
}

// The calls of one command, as sent: `JSON.stringify` keeps member order.
function sent(shell: ReturnType<typeof backend>, cmd: string): string[] {
  return shell
    .calls()
    .filter((call) => call.cmd === cmd)
    .map((call) => JSON.stringify(call.args));
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("tarnwick.outputDir", "/out");
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  delete window.webkit;
});

describe("the side rail", () => {
  it("leads to every screen by its id, and the stage draws that screen alone", async () => {
    backend();
    await renderApp();
    const shown = () =>
      [...document.querySelectorAll<HTMLElement>("main > *")]
        .filter((element) => !element.closest("[hidden]"))
        .map((element) => element.textContent);
    const drawn: Record<string, string[]> = {};
    for (const { id } of SCREENS) {
      const entry = await goTo(id);
      expect(entry.getAttribute("aria-current")).toBe("page");
      expect(document.querySelectorAll(".nav-entry.active")).toHaveLength(1);
      drawn[id] = shown();
    }
    // Each screen draws something of its own, and no two screens draw the same thing.
    const views = Object.values(drawn).map((texts) => texts.join(" "));
    expect(new Set(views).size).toBe(SCREENS.length);
    for (const text of views) expect(text).not.toBe("");
  });
});

describe("what the tool actions send", () => {
  it.each<[ScreenId, string, () => Promise<void>, string, string]>([
    [
      "merge",
      "merge_pdfs",
      async () => {
        await type(".tool-file input", "x");
        await type(".tool-file input", "");
        await press("Run tool");
      },
      // Every per-file entry, the emptied one included; never the global password.
      '{"paths":["/in/a.pdf","/in/b.pdf"],"outputDir":"/out","filename":"merged.pdf","passwords":{"/in/a.pdf":""}}',
      "/out/merged.pdf",
    ],
    [
      "split",
      "split_pdf",
      async () => {
        await press("Every N pages");
        await type(".tool-field input", "3");
        await press("Run tool");
      },
      '{"path":"/in/a.pdf","outputDir":"/out","ranges":[[1,2,3],[4,5]],"password":null}',
      "/out/a-part-1.pdf",
    ],
    [
      "organize",
      "organize_pdf",
      async () => {
        const chip = (i: number, b: number) =>
          document.querySelectorAll(".page-chip")[i].querySelectorAll<HTMLButtonElement>("button")[b];
        await act(async () => chip(2, 3).click()); // delete page 3
        await act(async () => chip(1, 1).click()); // rotate page 2
        await settle();
        await press("Run tool");
      },
      '{"path":"/in/a.pdf","outputDir":"/out","pages":[1,2,4,5],"rotations":{"2":90},"password":null}',
      "/out/a-organized.pdf",
    ],
    [
      "organize",
      "watermark_pdf",
      async () => {
        await type(".watermark-tools input", " DRAFT ");
        await press("Add watermark");
      },
      '{"path":"/in/a.pdf","outputDir":"/out","text":" DRAFT ","password":null}',
      "/out/a-watermarked.pdf",
    ],
    [
      "organize",
      "number_pdf_pages",
      () => press("Add page numbers"),
      '{"path":"/in/a.pdf","outputDir":"/out","password":null}',
      "/out/a-numbered.pdf",
    ],
    [
      "convert",
      "export_scanned_pdf_pages",
      () => press("Export scanned pages"),
      '{"path":"/in/a.pdf","outputDir":"/out","password":null}',
      "/out/a-page-1.png",
    ],
    [
      "privacy",
      "sanitize_pdf",
      async () => {
        // A per-file password wins over none.
        await goTo("merge");
        await type(".tool-file input", "pw");
        await goTo("privacy");
        await press("Create private copy");
      },
      '{"path":"/in/a.pdf","outputDir":"/out","password":"pw"}',
      "/out/a-private.pdf",
    ],
  ])("%s sends %s", async (screen, cmd, act_, args, answer) => {
    const shell = backend({
      merge_pdfs: () => "/out/merged.pdf",
      split_pdf: () => ["/out/a-part-1.pdf", "/out/a-part-2.pdf"],
      organize_pdf: () => "/out/a-organized.pdf",
      watermark_pdf: () => "/out/a-watermarked.pdf",
      number_pdf_pages: () => "/out/a-numbered.pdf",
      export_scanned_pdf_pages: () => ["/out/a-page-1.png"],
      sanitize_pdf: () => "/out/a-private.pdf",
    });
    await renderApp();
    await goTo(screen);
    await act_();
    expect(sent(shell, cmd)).toEqual([args]);
    expect(document.querySelector(".tool-result")?.textContent).toBe(answer);
  });
});

describe("failures on the result line", () => {
  it.each<[ScreenId, string, string, string]>([
    ["split", "Run tool", "split_pdf", "Processing failed： encrypted_pdf|Password required"],
    ["convert", "Export scanned pages", "export_scanned_pdf_pages", "ERROR: Password required"],
    ["privacy", "Create private copy", "sanitize_pdf", "ERROR: encrypted_pdf|Password required"],
  ])("on %s, %s shows %j", async (screen, label, cmd, shown) => {
    backend({
      [cmd]: () => {
        throw "encrypted_pdf|Password required";
      },
    });
    await renderApp();
    await goTo(screen);
    await press(label);
    expect(document.querySelector(".tool-result.error")?.textContent).toBe(shown);
  });
});

describe("the busy flag", () => {
  it("disables every tool action on every screen while one runs, and Run shows Working…", async () => {
    let finish: (path: string) => void = () => {};
    const shell = backend({ merge_pdfs: () => new Promise<string>((resolve) => (finish = resolve)) });
    await renderApp();
    await goTo("merge");
    await press("Run tool");
    expect(button("Working…").disabled).toBe(true);
    await goTo("organize");
    expect(button("Add page numbers").disabled).toBe(true);
    expect(button("Working…").disabled).toBe(true);
    await goTo("privacy");
    expect(button("Inspect").disabled).toBe(true);
    await act(async () => finish("/out/merged.pdf"));
    await settle();
    expect(button("Inspect").disabled).toBe(false);
    expect(document.querySelector(".tool-result")?.textContent).toBe("/out/merged.pdf");
    expect(sent(shell, "merge_pdfs")).toHaveLength(1);
  });
});

describe("the organiser's refresh", () => {
  it("drops a count that answers after the screen was left", async () => {
    const pending: ((count: number) => void)[] = [];
    backend({ pdf_page_count: () => new Promise<number>((resolve) => pending.push(resolve)) });
    await renderApp();
    await goTo("organize");
    await goTo("merge");
    await act(async () => pending[0](5));
    await settle();
    await goTo("organize");
    // The new visit's own count decides.
    await act(async () => pending[1](3));
    await settle();
    expect(document.querySelectorAll(".page-chip")).toHaveLength(3);
  });

  it("starts over when a password is typed, and shows the thumbnails it gets", async () => {
    const shell = backend({
      pdf_page_previews: () => [
        { page: 1, width: 10, height: 10, imageDataUrl: "data:image/png;base64,AAAA" },
        { page: 2, width: 10, height: 10, imageDataUrl: null },
      ],
    });
    await renderApp();
    await goTo("organize");
    const chipButton = (i: number, b: number) =>
      document.querySelectorAll(".page-chip")[i].querySelectorAll<HTMLButtonElement>("button")[b];
    await act(async () => chipButton(0, 3).click());
    expect(document.querySelector(".kept-count")?.textContent).toBe("4/5 pages kept");
    expect(document.querySelectorAll(".page-chip img")).toHaveLength(0); // page 1 is gone

    await type(".tool-file input", "s");
    expect(document.querySelector(".kept-count")?.textContent).toBe("5/5 pages kept");
    expect(document.querySelectorAll(".page-chip img")).toHaveLength(1);
    expect(sent(shell, "pdf_page_previews").at(-1)).toBe('{"path":"/in/a.pdf","password":"s","limit":80}');
  });

  it("never shows one file's thumbnails for the next subject", async () => {
    const later: (() => void)[] = [];
    const previews = (args: Record<string, unknown>) =>
      args.path === "/in/a.pdf"
        ? [{ page: 1, width: 10, height: 10, imageDataUrl: "data:image/png;base64,AAAA" }]
        : new Promise((resolve) => later.push(() => resolve([])));
    backend({ pdf_page_previews: previews });
    await renderApp();
    await goTo("organize");
    expect(document.querySelectorAll(".page-chip img")).toHaveLength(1);

    // b.pdf becomes the subject; its own thumbnails have not come back yet.
    await act(async () => document.querySelector<HTMLButtonElement>("button.remove")!.click());
    await settle();
    expect(later).toHaveLength(1);
    expect(document.querySelectorAll(".page-chip img")).toHaveLength(0);
  });
});

describe("target size", () => {
  it("holds the running flag and shows a refused size after its last bar", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = backend({
      compress_pdf_to_target: () => {
        throw "invalid_target|Target size must be between 0.1 MB and 10 GB";
      },
    });
    await renderApp();
    await act(async () => document.querySelector<HTMLButtonElement>(".advanced-toggle")!.click());
    await type("#target-size-input", "-1");
    await act(async () => document.querySelector<HTMLButtonElement>(".target-size-button")!.click());
    await settle();
    expect(sent(shell, "compress_pdf_to_target")).toEqual([
      '{"path":"/in/a.pdf","outputDir":"/out","targetMb":-1,"password":null,"preserveEncryption":true}',
    ]);
    expect(document.querySelector(".app-notice")?.textContent).toBe(
      "Target size must be between 0.1 MB and 10 GB",
    );
    expect(document.querySelector(".main-button.cancel")).toBeNull();
  });
});

describe("the merge list's move buttons", () => {
  const names = () => [...document.querySelectorAll(".tool-file-name")].map((e) => e.textContent);
  const moveButton = (label: string) =>
    document.querySelector<HTMLButtonElement>(`.tool-file button[aria-label="${label}"]`)!;
  const announced = () => document.querySelector(".tool-file-announcement")?.textContent;

  async function mergeThree(locale = "en") {
    localStorage.setItem("tarnwick.locale", locale);
    const shell = backend({
      startup_files: () => ["/in/a.pdf", "/in/b.pdf", "/in/c.pdf"],
      inspect_files: () => ({}),
      merge_pdfs: () => "/out/merged.pdf",
    });
    await renderApp();
    await goTo("merge");
    return shell;
  }

  async function pressMove(label: string) {
    const target = moveButton(label);
    target.focus();
    await act(async () => target.click());
    await settle();
  }

  it("moves a file a line at a time, keeps the focus on it, says where it went, and merges in that order", async () => {
    const shell = await mergeThree();
    expect(names()).toEqual(["⋮⋮ 1. a.pdf", "⋮⋮ 2. b.pdf", "⋮⋮ 3. c.pdf"]);
    // Nothing to move past at the ends.
    expect(moveButton("Move a.pdf up").disabled).toBe(true);
    expect(moveButton("Move c.pdf down").disabled).toBe(true);
    expect(moveButton("Move b.pdf up").disabled).toBe(false);

    await pressMove("Move c.pdf up");
    expect(names()).toEqual(["⋮⋮ 1. a.pdf", "⋮⋮ 2. c.pdf", "⋮⋮ 3. b.pdf"]);
    expect(document.activeElement).toBe(moveButton("Move c.pdf up"));
    expect(announced()).toBe("c.pdf moved to position 2 of 3");

    // At the top the up button is disabled, so the focus goes to the same file's down button.
    await pressMove("Move c.pdf up");
    expect(names()).toEqual(["⋮⋮ 1. c.pdf", "⋮⋮ 2. a.pdf", "⋮⋮ 3. b.pdf"]);
    expect(document.activeElement).toBe(moveButton("Move c.pdf down"));
    expect(announced()).toBe("c.pdf moved to position 1 of 3");

    await pressMove("Move a.pdf down");
    expect(names()).toEqual(["⋮⋮ 1. c.pdf", "⋮⋮ 2. b.pdf", "⋮⋮ 3. a.pdf"]);
    expect(document.activeElement).toBe(moveButton("Move a.pdf up"));

    await press("Run tool");
    expect(shell.calls().find((call) => call.cmd === "merge_pdfs")?.args.paths).toEqual([
      "/in/c.pdf",
      "/in/b.pdf",
      "/in/a.pdf",
    ]);
    // The other screens list the same order, without the move buttons.
    await goTo("split");
    expect([...document.querySelectorAll(".tool-file-name")].map((e) => e.textContent)).toEqual([
      "1. c.pdf",
      "2. b.pdf",
      "3. a.pdf",
    ]);
    expect(document.querySelector(".tool-file button")).toBeNull();
  });

  it("names and announces the moves in Chinese", async () => {
    await mergeThree("zh-CN");
    await pressMove("将 a.pdf 下移");
    expect(names()).toEqual(["⋮⋮ 1. b.pdf", "⋮⋮ 2. a.pdf", "⋮⋮ 3. c.pdf"]);
    expect(announced()).toBe("a.pdf 已移到第 2 位，共 3 个");
  });
});
