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

  it("renders from the stored settings it is launched with", async () => {
    const desktop = await launchForTest(display(), { storage: { "tarnwick.locale": "zh-CN" } });
    await desktop.waitForTitle(CHINESE_TITLE);
    expect(await desktop.eval("return document.documentElement.lang;")).toBe("zh-CN");
    expect(await desktop.close()).toBe(0);
  });
});
