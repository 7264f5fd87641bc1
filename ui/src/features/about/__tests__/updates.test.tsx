import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../../../api/__tests__/fakeShell";
import { translator } from "../../../i18n";
import type { Say } from "../../../state/PageState";
import { deferred, render, unmount } from "../../../test/render";
import { SILENT_CHECK_DELAY_MS, useUpdates, type Updates } from "../useUpdates";

const MANIFEST = {
  schema: 1,
  version: "1.0.0",
  platform: "macos-x86_64",
  url: "https://updates.example/tarnwick/downloads/a.dmg",
  sha256: "0".repeat(64),
  bytes: 2048,
  publishedAt: "2026-12-01T09:00:00Z",
};

let latest: Updates;
const notices: string[] = [];
const versions: string[] = [];

// The notices said, as their English texts.
const say: Say = (key, ...args) => {
  notices.push(translator("en")(key, ...args));
};

function Harness() {
  latest = useUpdates({ setVersion: (v) => versions.push(v), say });
  return null;
}

async function mount() {
  await render(<Harness />);
}

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  notices.length = 0;
  versions.length = 0;
});

afterEach(async () => {
  await unmount();
  vi.useRealTimers();
  delete window.webkit;
});

function callsOf(shell: ReturnType<typeof installFakeShell>, cmd: string) {
  return shell.calls().filter((call) => call.cmd === cmd);
}

describe("the check at start", () => {
  it.each([
    // offered, running, notice, state
    ["1.0.0", "1.0.0-rc.15", ["Version 1.0.0 is available"], "available"],
    ["1.0.0-rc.15", "1.0.0-rc.15", [], "current"],
  ])("offering %s to %s", async (offered, running, expectedNotices, status) => {
    const shell = installFakeShell((cmd) => {
      if (cmd === "app:version") return running;
      if (cmd === "check_for_update") return { ...MANIFEST, version: offered };
      return null;
    });
    await mount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS - 1);
    });
    expect(callsOf(shell, "check_for_update")).toHaveLength(0);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    await settle();
    expect(callsOf(shell, "check_for_update")).toHaveLength(1);
    expect(latest.state.status).toBe(status);
    expect(notices).toEqual(expectedNotices);
    expect(versions).toEqual([running]);
  });

  it("says nothing when it fails and leaves the panel idle", async () => {
    installFakeShell((cmd) => {
      if (cmd === "check_for_update") throw "Could not check for updates: no host";
      return "1.0.0-rc.15";
    });
    await mount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS);
    });
    await settle();
    expect(latest.state.status).toBe("idle");
    expect(notices).toEqual([]);
  });

  it("is dropped when the user checked before it was due", async () => {
    const answer = deferred<typeof MANIFEST>();
    const shell = installFakeShell((cmd) => (cmd === "check_for_update" ? answer.promise : "1.0.0-rc.15"));
    await mount();
    await act(async () => latest.check());
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS);
    });
    expect(callsOf(shell, "check_for_update")).toHaveLength(1);
    answer.resolve(MANIFEST);
    await settle();
    expect(latest.state.status).toBe("available");
    expect(callsOf(shell, "check_for_update")).toHaveLength(1);
  });

  it("is dropped while a download runs, so two downloads never overlap", async () => {
    const download = deferred<string>();
    const shell = installFakeShell((cmd) => {
      if (cmd === "check_for_update") return MANIFEST;
      if (cmd === "download_update") return download.promise;
      return "1.0.0-rc.15";
    });
    await mount();
    await act(async () => latest.check());
    await settle();
    await act(async () => {
      latest.download();
      latest.download();
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SILENT_CHECK_DELAY_MS);
    });
    expect(callsOf(shell, "check_for_update")).toHaveLength(1);
    expect(callsOf(shell, "download_update")).toHaveLength(1);
    expect(latest.state).toMatchObject({ status: "checking", task: "download" });
  });
});

describe("a manual check", () => {
  it("reports a failure with the backend's text and keeps the held description", async () => {
    let fail = false;
    installFakeShell((cmd) => {
      if (cmd === "check_for_update" && fail) throw "Could not check for updates: Dns Failed";
      return cmd === "check_for_update" ? MANIFEST : "1.0.0-rc.15";
    });
    await mount();
    await act(async () => latest.check());
    await settle();
    fail = true;
    await act(async () => latest.check());
    await settle();
    expect(latest.state).toMatchObject({ status: "error", manifest: MANIFEST });
    expect(notices).toEqual([
      "Version 1.0.0 is available",
      "Update check failed: Could not check for updates: Dns Failed",
    ]);
  });
});

describe("download and install", () => {
  it("follows the progress events and hands the verified installer to the installer start", async () => {
    const download = deferred<string>();
    const shell = installFakeShell((cmd) => {
      if (cmd === "check_for_update") return MANIFEST;
      if (cmd === "download_update") return download.promise;
      return cmd === "app:version" ? "1.0.0-rc.15" : null;
    });
    await mount();
    await settle();
    expect(shell.subscribed("update-download-progress")).toBe(1);
    // Before a download, stray progress changes nothing.
    await act(async () => shell.emit("update-download-progress", { downloaded: 1, total: 2, percent: 50 }));
    expect(latest.state.percent).toBe(0);
    await act(async () => latest.check());
    await settle();
    await act(async () => latest.download());
    await act(async () =>
      shell.emit("update-download-progress", { downloaded: 757, total: 2048, percent: 36.96 }),
    );
    expect(latest.state).toMatchObject({ status: "checking", percent: 36.96 });
    download.resolve("/cache/updates/Tarnwick-update-1.0.0.dmg");
    await settle();
    expect(latest.state.percent).toBe(100);
    expect(notices.at(-1)).toBe("Download verified. Starting installer…");
    expect(callsOf(shell, "download_update")[0].args).toEqual({ manifest: MANIFEST });
    expect(callsOf(shell, "install_update")[0].args).toEqual({
      path: "/cache/updates/Tarnwick-update-1.0.0.dmg",
    });
  });

  it.each([
    ["download_update", "Downloaded installer SHA-256 verification failed"],
    ["install_update", "Invalid update installer path"],
  ])("a failure of %s ends in the error state with its text", async (failing, text) => {
    installFakeShell((cmd) => {
      if (cmd === failing) throw text;
      if (cmd === "check_for_update") return MANIFEST;
      if (cmd === "download_update") return "/cache/updates/Tarnwick-update-1.0.0.dmg";
      return cmd === "app:version" ? "1.0.0-rc.15" : null;
    });
    await mount();
    await act(async () => latest.check());
    await settle();
    await act(async () => latest.download());
    await settle();
    expect(latest.state).toMatchObject({ status: "error", task: "none" });
    expect(notices.at(-1)).toBe(`Update download failed: ${text}`);
  });
});
