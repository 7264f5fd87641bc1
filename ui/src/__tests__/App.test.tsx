import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { installFakeShell } from "../api/__tests__/fakeShell";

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
