// The About screen and the software updates in the real window, against the real backend. The
// updater speaks to a loopback HTTPS update host whose test authority the test host trusts, and
// the test host's opener is a script that records what it was given.
import { randomBytes } from "node:crypto";
import { chmodSync, existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  launch,
  removeTempFolder,
  sleep,
  startDisplay,
  tempFolder,
  type Desktop,
  type Display,
  type LaunchOptions,
} from "./driver";
import { UpdateHost } from "./updateHost";

const RUNNING = "1.0.0-rc.15";
const INSTALLER_BYTES = 320 * 1024;

let display: Display;
let host: UpdateHost;
let hostFolder: string;
beforeAll(async () => {
  display = await startDisplay();
  hostFolder = tempFolder("tarnwick-update-host-");
  host = await UpdateHost.start(hostFolder);
});
afterAll(async () => {
  host?.stop();
  if (hostFolder) removeTempFolder(hostFolder);
  await display?.stop();
});

interface Run {
  desktop: Desktop;
  home: string;
  // Every call of the opener stand-in, one line of arguments each.
  opened: () => string[];
}

// Launches the test host with a recording opener and, unless told otherwise, the loopback host.
async function start(options: LaunchOptions & { updateEnv?: Record<string, string> } = {}): Promise<Run> {
  const home = tempFolder();
  const opener = path.join(home, "opener.sh");
  const log = path.join(home, "opened.log");
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`);
  chmodSync(opener, 0o755);
  const desktop = await launch(display, {
    ...options,
    home,
    env: { TARNWICK_TEST_OPENER: opener, ...(options.updateEnv ?? host.environment()), ...options.env },
  });
  const opened = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []);
  return { desktop, home, opened };
}

async function finish(run: Run) {
  await run.desktop.close();
  // The web view's helper processes may still be writing their caches for a moment.
  try {
    rmSync(run.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // Left in the temporary folder; nothing of the test depends on it.
  }
}

async function showAbout(desktop: Desktop, entry = "About & privacy") {
  await desktop.click(".nav-entry", entry);
  await desktop.waitFor("!!document.querySelector('.info-card')");
}

const notice = (desktop: Desktop) => desktop.text(".app-notice");
const statusLine = (desktop: Desktop) => desktop.text(".update-panel .update-status");
const checkButton = (desktop: Desktop) =>
  desktop.eval<{ text: string; disabled: boolean }>(
    "const b = document.querySelector('.update-check'); return {text: b.textContent, disabled: b.disabled};",
  );

// Logs every "update-download-progress" payload that reaches the page to the console (which the
// driver keeps in program.log), as the page's transport receives it.
const RECORD_PROGRESS = `
  const receiver = window.__TARNWICK_IPC__;
  const deliver = receiver.deliver;
  receiver.deliver = (event, payload) => {
    if (event === 'update-download-progress') console.log('progress ' + JSON.stringify(payload));
    deliver(event, payload);
  };
  return true;`;

function progressLogged(run: Run): { downloaded: number; total: number; percent: number }[] {
  return run.desktop
    .log()
    .split("\n")
    .map((line) => /progress (\{.*\})/.exec(line)?.[1])
    .filter((json): json is string => json !== undefined)
    .map((json) => JSON.parse(json));
}

async function waitForFile(file: string, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  while (!existsSync(file) && Date.now() < deadline) await sleep(100);
  return existsSync(file);
}

describe("software updates", () => {
  it("finds a newer release at start, downloads it with progress and hands it to the opener", async () => {
    const installer = randomBytes(INSTALLER_BYTES);
    const gate = path.join(hostFolder, "release-the-download");
    const stallAt = Math.round(INSTALLER_BYTES * 0.37);
    host.publish("1.0.0", installer, { route: { stall_after_bytes: stallAt, gate, stall_seconds: 60 } });
    const run = await start();
    const { desktop } = run;
    try {
      // On the compression screen, without anything asked.
      expect(await desktop.text(".nav-entry.active")).toContain("Make PDFs lighter");
      await desktop.waitFor("document.querySelector('.app-notice')?.textContent");
      expect(await notice(desktop)).toBe("Version 1.0.0 is available");
      expect(await desktop.exists(".update-panel")).toBe(false);

      await showAbout(desktop);
      expect(await desktop.text(".update-panel .update-version")).toBe(`Current version ${RUNNING}`);
      expect(await statusLine(desktop)).toBe("Version 1.0.0 · 320 KB");
      expect(await desktop.text(".update-download")).toBe("Download and install");
      await desktop.screenshot("about-update-available-en");

      await desktop.eval(RECORD_PROGRESS);
      await desktop.click(".update-download");
      await desktop.waitFor("document.querySelector('.update-status')?.textContent === 'Downloading 37%'");
      expect(await checkButton(desktop)).toEqual({ text: "Check for updates", disabled: true });
      expect(await desktop.exists(".update-download")).toBe(false);
      const width = await desktop.eval<string>(
        "return document.querySelector('.update-progress-fill').style.width;",
      );
      expect(Number.parseFloat(width)).toBeCloseTo(37, 0);
      await desktop.screenshot("about-update-downloading-en");

      // The rest of the installer arrives; the page installs it and the program ends.
      writeFileSync(gate, "");
      expect(await waitForFile(path.join(run.home, "opened.log"))).toBe(true);
      expect(await desktop.close()).toBe(0);
      const [opened] = run.opened();
      expect(opened).toMatch(/\/updates\/Tarnwick-update-1\.0\.0\.dmg$/);
      expect(readFileSync(opened).equals(installer)).toBe(true);

      const progress = progressLogged(run);
      expect(progress.length).toBeGreaterThan(2);
      const percents = progress.map((p) => p.percent);
      expect(percents).toEqual([...percents].sort((a, b) => a - b));
      expect(progress.at(-1)).toEqual({ downloaded: INSTALLER_BYTES, total: INSTALLER_BYTES, percent: 100 });
    } finally {
      await finish(run);
    }
  });

  it("reports an installer whose digest does not match, and checks again from the start", async () => {
    const offered = host.publish("1.0.1", randomBytes(INSTALLER_BYTES), { sha256: "ab".repeat(32) });
    const run = await start();
    const { desktop } = run;
    try {
      await showAbout(desktop);
      await desktop.waitFor("!!document.querySelector('.update-download')");
      await desktop.click(".update-download");
      await desktop.waitFor("!!document.querySelector('.update-status.error')");
      expect(await notice(desktop)).toBe(
        "Update download failed: Downloaded installer SHA-256 verification failed",
      );
      expect(await statusLine(desktop)).toBe("Update failed. Try again later.");
      expect(await checkButton(desktop)).toEqual({ text: "Check for updates", disabled: false });
      expect(run.opened()).toEqual([]);

      // A slow answer shows the new check as such, not the failed download's percentage.
      const gate = path.join(hostFolder, "release-the-manifest");
      host.serveManifest({ ...offered, version: RUNNING }, { stall_before_headers: 30, gate });
      await desktop.click(".update-check");
      await desktop.waitFor("document.querySelector('.update-check').textContent === 'Checking…'");
      expect(await checkButton(desktop)).toEqual({ text: "Checking…", disabled: true });
      expect(await desktop.exists(".update-panel .update-status")).toBe(false);
      expect(await desktop.exists(".update-progress")).toBe(false);
      writeFileSync(gate, "");
      await desktop.waitFor("document.querySelector('.update-status')?.textContent === \"You're up to date\"");
    } finally {
      await finish(run);
    }
  });

  it("says nothing when the running version is offered, and shows it is up to date", async () => {
    host.publish(RUNNING, randomBytes(1024));
    const run = await start();
    const { desktop } = run;
    try {
      await showAbout(desktop);
      await desktop.waitFor("document.querySelector('.update-status')?.textContent === \"You're up to date\"");
      expect(await desktop.exists(".app-notice")).toBe(false);
      expect(await desktop.exists(".update-download")).toBe(false);
    } finally {
      await finish(run);
    }
  });

  it("stays quiet when the host is unreachable at start, and reports a manual check", async () => {
    // A port that nothing listens on: the one of a host that has been stopped.
    const gone = await UpdateHost.start(path.join(hostFolder, "gone"));
    gone.stop();
    await sleep(300);
    const run = await start({ updateEnv: gone.environment() });
    const { desktop } = run;
    try {
      await sleep(3000);
      expect(await desktop.exists(".app-notice")).toBe(false);
      await showAbout(desktop);
      expect(await desktop.exists(".update-panel .update-status")).toBe(false);
      await desktop.click(".update-check");
      await desktop.waitFor("!!document.querySelector('.update-status.error')");
      expect(await statusLine(desktop)).toBe("Update failed. Try again later.");
      const text = await notice(desktop);
      expect(text).toMatch(
        new RegExp(`^Update check failed: Could not check for updates: ${gone.base.replace(/[.]/g, "\\.")}latest-macos-x86_64\\.json: `),
      );
      expect(text).toContain("Connection Failed");
      await desktop.screenshot("about-update-failed-en");
    } finally {
      await finish(run);
    }
  });
});
