import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../api/__tests__/fakeShell";
import { App } from "../App";

// Lets React flush effects inside act() as it does for a real first render.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function renderApp() {
  document.body.innerHTML = '<div id="root"></div>';
  const root = createRoot(document.getElementById("root")!);
  await act(async () => root.render(<App />));
  return root;
}

beforeEach(() => {
  localStorage.clear();
  document.title = "Tarnwick";
  document.documentElement.lang = "en";
});

afterEach(() => {
  delete window.webkit;
});

describe("the first render", () => {
  it.each([
    [null, "en", "Tarnwick · PDF Processing"],
    ["en", "en", "Tarnwick · PDF Processing"],
    ["zh-CN", "zh-CN", "Tarnwick · PDF 处理"],
    ["zh-cn", "en", "Tarnwick · PDF Processing"],
    ["ZH-CN", "en", "Tarnwick · PDF Processing"],
    ["fr", "en", "Tarnwick · PDF Processing"],
  ])("with %j stored sets the language %s and the title %s", async (stored, lang, title) => {
    if (stored !== null) localStorage.setItem("tarnwick.locale", stored);
    const shell = installFakeShell(() => null);
    const root = await renderApp();

    expect(document.documentElement.lang).toBe(lang);
    expect(document.title).toBe(title);
    expect(shell.calls()).toContainEqual({ cmd: "window:set_title", args: { title } });
    expect(document.querySelector("#root > .app-shell")).not.toBeNull();
    expect(localStorage.getItem("tarnwick.locale")).toBe(stored);
    root.unmount();
  });

  it("sets the document title even when the window title cannot be set", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const shell = installFakeShell(() => null);
    shell.postMessage.mockRejectedValue("window:set_title failed");
    const root = await renderApp();
    expect(document.title).toBe("Tarnwick · PDF Processing");
    expect(error).toHaveBeenCalledWith("could not set the window title", "window:set_title failed");
    error.mockRestore();
    root.unmount();
  });
});

describe("stored values of the wrong shape", () => {
  it("show the defaults and the readable history instead of taking the page down", async () => {
    const entry = {
      id: "a",
      at: "2026-01-02T03:04:05.006Z",
      files: 2,
      succeeded: 1,
      inputBytes: 2048,
      outputBytes: 1024,
      mode: "high",
    };
    localStorage.setItem("tarnwick.advancedEnabled", "true");
    localStorage.setItem("tarnwick.advanced", '{"targetDpi":{},"jpegQuality":null,"autoGrayscale":"no"}');
    localStorage.setItem("tarnwick.history", JSON.stringify([null, entry, { ...entry, id: "b", files: {} }]));
    installFakeShell(() => null);
    const root = await renderApp();

    const labels = [...document.querySelectorAll(".advanced-panel .field-label b")].map((b) => b.textContent);
    expect(labels).toEqual(["160 DPI", "76"]);
    const about = [...document.querySelectorAll<HTMLButtonElement>(".nav-entry")].at(-1)!;
    await act(async () => about.click());
    expect([...document.querySelectorAll(".history-count")].map((e) => e.textContent)).toEqual([
      "1/2 succeeded",
    ]);
    root.unmount();
  });
});
