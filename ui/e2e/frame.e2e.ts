import { describe, expect, it } from "vitest";
import { CHINESE_TITLE, ENGLISH_TITLE } from "./driver";
import { displayPerFile, launchForTest } from "./setup";

const display = displayPerFile();

describe("the page in the real window", () => {
  it("renders into the root element, titles the window and reaches the backend", async () => {
    const desktop = await launchForTest(display());
    expect((await desktop.window()).title).toBe(ENGLISH_TITLE);
    expect(await desktop.exists("#root > .app-shell")).toBe(true);
    const answer = await desktop.eval("return await call('startup_files');");
    expect(answer).toEqual({ ok: [] });
    expect(await desktop.close()).toBe(0);
  });

  // Overlay scroll bars keep the web view composing frames for as long as anything can scroll,
  // even when nothing changes; bars beside the content take their own width.
  it("draws scroll bars beside what scrolls, not over it", async () => {
    const desktop = await launchForTest(display());
    const widths = await desktop.eval<{ outer: number; inner: number }>(`
      const box = document.createElement('div');
      box.style.cssText = 'position: fixed; width: 200px; height: 100px; overflow-y: auto';
      box.innerHTML = '<div style="height: 1000px"></div>';
      document.body.append(box);
      const widths = {outer: box.offsetWidth, inner: box.clientWidth};
      box.remove();
      return widths;`);
    expect(widths.outer).toBe(200);
    expect(widths.inner).toBeLessThan(200);
  });

  it("renders from the stored settings it is launched with", async () => {
    const desktop = await launchForTest(display(), { storage: { "tarnwick.locale": "zh-CN" } });
    await desktop.waitForTitle(CHINESE_TITLE);
    expect(await desktop.eval("return document.documentElement.lang;")).toBe("zh-CN");
    expect(await desktop.close()).toBe(0);
  });
});
