// The notice is written in the language shown when it is set and keeps that language: a
// message said after a late answer uses the language of that moment, not of the click.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeShell } from "../../api/__tests__/fakeShell";
import { useLocale } from "../../i18n";
import { Page } from "../../test/page";
import { render, unmount } from "../../test/render";
import { useNotice, type NoticeState } from "../PageState";

let notice: NoticeState;
let chooseLocale: ReturnType<typeof useLocale>["chooseLocale"];

function Probe() {
  notice = useNotice();
  chooseLocale = useLocale().chooseLocale;
  return null;
}

const shown = () => document.querySelector(".app-notice")?.textContent ?? null;

beforeEach(async () => {
  localStorage.clear();
  installFakeShell(() => null);
  await render(
    <Page>
      <Probe />
    </Page>,
  );
});

afterEach(async () => {
  await unmount();
  delete window.webkit;
});

describe("the notice", () => {
  it("keeps the language it was said in and says the next one in the new language", async () => {
    const { say } = notice;
    await act(async () => say("updateCheckFailed", "no network"));
    expect(shown()).toBe("Update check failed: no network");
    await act(async () => chooseLocale("zh-CN"));
    expect(shown()).toBe("Update check failed: no network");
    // The function kept from before the change still speaks the language of the moment.
    await act(async () => say("cancelFailed"));
    expect(shown()).toBe("取消请求失败，请重试");
  });

  it("shows a program's text as it is, replaces the one shown, and is emptied by a click", async () => {
    await act(async () => notice.say("downloadVerified"));
    await act(async () => notice.show("Result path no longer exists"));
    expect(shown()).toBe("Result path no longer exists");
    await act(async () => (document.querySelector(".app-notice") as HTMLElement).click());
    expect(shown()).toBeNull();
  });
});
