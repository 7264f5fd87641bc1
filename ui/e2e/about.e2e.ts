// The About screen and the software updates in the real window, against the real backend. The
// updater speaks to a loopback HTTPS update host whose test authority the test host trusts, and
// the test host's opener is a script that records what it was given.
import { randomBytes } from "node:crypto";
import { chmodSync, existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launch, removeTempFolder, sleep, tempFolder, type Desktop, type LaunchOptions } from "./driver";
import { writeTextPdf } from "./pdfs";
import { displayPerFile } from "./setup";
import { UpdateHost } from "./updateHost";

const RUNNING = "1.0.0-rc.15";
const INSTALLER_BYTES = 320 * 1024;

const display = displayPerFile();
let host: UpdateHost;
let hostFolder: string;
beforeAll(async () => {
  hostFolder = tempFolder("tarnwick-update-host-");
  host = await UpdateHost.start(hostFolder);
}, 120_000);
afterAll(async () => {
  await host?.stop();
  if (hostFolder) removeTempFolder(hostFolder);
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
  const desktop = await launch(display(), {
    ...options,
    home,
    env: { TARNWICK_TEST_OPENER: opener, ...(options.updateEnv ?? host.environment()), ...options.env },
  });
  // Only whole lines: the opener creates the log before it writes its line.
  const opened = () => {
    const text = existsSync(log) ? readFileSync(log, "utf8") : "";
    return text
      .slice(0, text.lastIndexOf("\n") + 1)
      .split("\n")
      .filter(Boolean);
  };
  return { desktop, home, opened };
}

async function finish(run: Run) {
  await run.desktop.close();
  removeTempFolder(run.home);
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
  const deliverAll = receiver.deliverAll;
  receiver.deliverAll = (events) => {
    for (const [event, payload] of events) {
      if (event === 'update-download-progress') console.log('progress ' + JSON.stringify(payload));
    }
    return deliverAll(events);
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

// Waits until the opener stand-in has been called; answers its calls.
async function waitForOpened(run: Run, timeoutMs = 30_000): Promise<string[]> {
  const deadline = Date.now() + timeoutMs;
  while (run.opened().length === 0 && Date.now() < deadline) await sleep(100);
  return run.opened();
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
      expect(await waitForOpened(run)).toHaveLength(1);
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
      await desktop.waitFor(
        "document.querySelector('.update-status')?.textContent === \"You're up to date\"",
      );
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
      await desktop.waitFor(
        "document.querySelector('.update-status')?.textContent === \"You're up to date\"",
      );
      expect(await desktop.exists(".app-notice")).toBe(false);
      expect(await desktop.exists(".update-download")).toBe(false);
    } finally {
      await finish(run);
    }
  });

  it("stays quiet when the host is unreachable at start, and reports a manual check", async () => {
    // A port that nothing listens on: the one of a host that has been stopped.
    const gone = await UpdateHost.start(path.join(hostFolder, "gone"));
    await gone.stop();
    const run = await start({ updateEnv: gone.environment() });
    const { desktop } = run;
    try {
      // The check at start has failed once the backend has answered it and the page has drawn.
      await desktop.answered("check_for_update");
      expect(await desktop.exists(".app-notice")).toBe(false);
      await showAbout(desktop);
      expect(await desktop.exists(".update-panel .update-status")).toBe(false);
      await desktop.click(".update-check");
      await desktop.waitFor("!!document.querySelector('.update-status.error')");
      expect(await statusLine(desktop)).toBe("Update failed. Try again later.");
      const text = await notice(desktop);
      expect(text).toMatch(
        new RegExp(
          `^Update check failed: Could not check for updates: ${gone.base.replace(/[.]/g, "\\.")}latest-macos-x86_64\\.json: `,
        ),
      );
      expect(text).toContain("Connection Failed");
      await desktop.screenshot("about-update-failed-en");
    } finally {
      await finish(run);
    }
  });
});

// Twelve batches, newest first, one minute apart; the modes cycle through the four words.
function storedHistory(): object[] {
  const modes = ["custom", "high", "balanced", "smallest"];
  return Array.from({ length: 12 }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
    at: new Date(Date.UTC(2026, 11, 1, 12, 59 - i, 5)).toISOString(),
    files: i + 2,
    succeeded: i + 1,
    inputBytes: 3 * 1024 * 1024,
    outputBytes: 1024 * 1024 + i,
    mode: modes[i % 4],
  }));
}

const HISTORY_ROWS = `return [...document.querySelectorAll('.history-row')].map((row) => ({
  time: row.querySelector('.history-time').textContent,
  count: row.querySelector('.history-count').textContent,
  sizes: row.querySelector('.history-sizes').textContent,
  mode: row.querySelector('.history-mode').textContent,
}));`;

describe("the About screen", () => {
  it("lists the eight newest batches in both languages and clears the history", async () => {
    const history = storedHistory();
    const run = await start({ storage: { "tarnwick.history": JSON.stringify(history) } });
    const { desktop } = run;
    try {
      await showAbout(desktop);
      const rows =
        await desktop.eval<{ time: string; count: string; sizes: string; mode: string }[]>(HISTORY_ROWS);
      expect(rows).toHaveLength(8);
      expect(rows.map((row) => row.count)).toEqual(
        Array.from({ length: 8 }, (_, i) => `${i + 1}/${i + 2} succeeded`),
      );
      expect(rows.slice(0, 4).map((row) => row.mode)).toEqual(["Custom", "High", "Balanced", "Smallest"]);
      expect(rows[0].sizes).toBe("3.0 MB → 1.0 MB");
      // Local time as the web view writes it for the language.
      const expected = await desktop.eval<string[]>(
        `return ${JSON.stringify(history.slice(0, 8))}.map((e) => new Date(e.at).toLocaleString('en'));`,
      );
      expect(rows.map((row) => row.time)).toEqual(expected);
      expect(rows[0].time).toMatch(/2026/);
      // Without an output folder there is nothing to export into.
      expect(await desktop.eval("return document.querySelector('.export-button').disabled;")).toBe(true);
      expect(await desktop.text(".folder-button")).toBe("Choose output folder");
      await desktop.eval(
        "document.querySelector('.about-clearance').scrollIntoView({block: 'end'}); return true;",
      );
      await desktop.screenshot("about-history-en");

      await desktop.type(".locale-control select", "zh-CN");
      await desktop.waitFor("document.querySelector('.history-panel strong')?.textContent === '最近处理'");
      const chinese = await desktop.eval<{ time: string; count: string; mode: string }[]>(HISTORY_ROWS);
      expect(chinese[0].count).toBe("1/2 成功");
      expect(chinese[0].mode).toBe("Custom");
      expect(chinese[0].time).toBe(
        await desktop.eval(
          `return new Date(${JSON.stringify((history[0] as { at: string }).at)}).toLocaleString('zh-CN');`,
        ),
      );
      expect(chinese[0].time).toMatch(/^2026\/12\/1/);
      await desktop.eval(
        "document.querySelector('.about-clearance').scrollIntoView({block: 'end'}); return true;",
      );
      await desktop.screenshot("about-history-zh");

      await desktop.click(".history-clear");
      await desktop.waitFor("!document.querySelector('.history-panel')");
      await desktop.waitFor("localStorage.getItem('tarnwick.history') === null");
    } finally {
      await finish(run);
    }
  });

  it("exports diagnostics once per click and reveals the file from the result line", async () => {
    const output = tempFolder("tarnwick-diagnostics-");
    const run = await start({ storage: { "tarnwick.outputDir": output } });
    const { desktop } = run;
    try {
      await showAbout(desktop);
      expect(await desktop.text(".folder-button")).toBe(output);
      await desktop.eval(`
        const button = document.querySelector('.export-button');
        button.click();
        button.click();
        return true;`);
      const second = path.join(output, "tarnwick-diagnostics-2.txt");
      await desktop.waitFor(
        `document.querySelector('.about-card .tool-result')?.textContent === ${JSON.stringify(second)}`,
      );
      expect(readdirSync(output).sort()).toEqual(["tarnwick-diagnostics-2.txt", "tarnwick-diagnostics.txt"]);
      expect(readFileSync(second, "utf8")).toMatch(/^version=1\.0\.0-rc\.15$/m);
      expect(await desktop.exists(".about-card .tool-result.error")).toBe(false);

      await desktop.click(".about-card .tool-result");
      expect((await waitForOpened(run)).join("\n")).toContain(`file://${second}`);
      await desktop.screenshot("about-diagnostics-en");
    } finally {
      await finish(run);
      removeTempFolder(output);
    }
  });

  it("shows a failed merge from the merge screen as an error that opens nothing", async () => {
    const inputs = tempFolder("tarnwick-merge-inputs-");
    const output = tempFolder("tarnwick-merge-output-");
    const good = writeTextPdf(path.join(inputs, "good.pdf"), 1);
    const broken = path.join(inputs, "broken.pdf");
    writeFileSync(broken, "this is not a PDF\n");
    const run = await start({
      args: [good, broken],
      storage: { "tarnwick.outputDir": output, "tarnwick.locale": "zh-CN" },
    });
    const { desktop } = run;
    try {
      await desktop.waitFor("document.querySelectorAll('.queue-row').length === 2");
      await desktop.click(".nav-entry", "合并 PDF");
      await desktop.click(".tool-button.run");
      await desktop.waitFor("!!document.querySelector('.pdf-tool-panel .tool-result.error')");
      await showAbout(desktop, "关于与隐私");
      const line = await desktop.eval<{ text: string; error: boolean }>(`
        const line = document.querySelector('.about-card .tool-result');
        return {text: line.textContent, error: line.classList.contains('error')};`);
      expect(line.error).toBe(true);
      expect(line.text).toMatch(/^ERROR: invalid_pdf\|/);
      await desktop.click(".about-card .tool-result");
      // Commands run in the order they are sent: once a command sent after the click has been
      // answered, any opening the click asked for would have been answered before it.
      await desktop.eval("await call('cancel_compression'); return null;");
      expect((await desktop.request({ op: "answered" })).value).not.toContain("open_result");
      expect(run.opened()).toEqual([]);
      expect(readdirSync(output)).toEqual([]);
      await desktop.screenshot("about-merge-error-zh");
    } finally {
      await finish(run);
      removeTempFolder(inputs);
      removeTempFolder(output);
    }
  });
});
