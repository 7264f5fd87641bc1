import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, unmount } from "../../test/render";
import { PageErrorBoundary } from "../PageErrorBoundary";

function Failing(): never {
  throw new Error("Objects are not valid as a React child");
}

const STORED = {
  "tarnwick.outputDir": "/out",
  "tarnwick.quality": "high",
  "tarnwick.advancedEnabled": "true",
  "tarnwick.advanced": '{"targetDpi":{}}',
  "tarnwick.history": "[null]",
};

beforeEach(() => localStorage.clear());
afterEach(unmount);

describe("a page that fails while rendering", () => {
  it.each([
    ["en", "Something went wrong", "Reset settings and history, then reload"],
    ["zh-CN", "页面出错了", "重置设置和处理记录并重新加载"],
  ] as const)(
    "in %s shows the recovery panel, which resets the stored settings and reloads",
    async (locale, title, reset) => {
      for (const [key, value] of Object.entries(STORED)) localStorage.setItem(key, value);
      localStorage.setItem("tarnwick.locale", locale);
      const error = vi.spyOn(console, "error").mockImplementation(() => {});
      const reload = vi.fn();
      await render(
        <PageErrorBoundary reload={reload}>
          <Failing />
        </PageErrorBoundary>,
      );

      expect(document.querySelector(".recovery-panel h1")?.textContent).toBe(title);
      const button = document.querySelector<HTMLButtonElement>(".recovery-panel button")!;
      expect(button.textContent).toBe(reset);
      expect(error).toHaveBeenCalledWith(
        "the page failed while rendering",
        expect.any(Error),
        expect.any(String),
      );
      expect(reload).not.toHaveBeenCalled();

      await act(async () => button.click());
      expect(reload).toHaveBeenCalledTimes(1);
      for (const key of Object.keys(STORED)) expect(localStorage.getItem(key), key).toBeNull();
      expect(localStorage.getItem("tarnwick.locale")).toBe(locale);
      error.mockRestore();
    },
  );

  it("shows the page itself while it renders", async () => {
    await render(
      <PageErrorBoundary reload={vi.fn()}>
        <p className="page">fine</p>
      </PageErrorBoundary>,
    );
    expect(document.querySelector(".page")?.textContent).toBe("fine");
    expect(document.querySelector(".recovery-panel")).toBeNull();
  });
});
