// Drives the real desktop program for the page's end-to-end tests: an Xvfb display of our own,
// and the program's test variant (the real shell and backend plus a control channel) with a
// fresh home folder per launch, so stored settings never leak from one test into another.
//
// The test variant reads one JSON request per line on standard input and answers one JSON line
// on file descriptor 3: {"value": ...} or {"error": text}. Its standard output and error (the
// page's console messages) go to program.log in the home folder.
//
// The paths of the built programs come from the environment that CTest sets:
//   TARNWICK_TEST_HOST       build/tests/tarnwick-test-host
//   TARNWICK_DRAG_SOURCE     build/tests/tarnwick-drag-source
//   TARNWICK_CLI             build/tarnwick-cli
//   TARNWICK_SCREENSHOT_DIR  where screenshots go (build/page-screenshots)
// Run by hand from ui/ after a build: `npm run e2e` (the defaults point at ../build).
import { spawn, type ChildProcess } from "node:child_process";
import { openSync, mkdtempSync, readFileSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Readable, Writable } from "node:stream";
import { fileURLToPath } from "node:url";

const buildDir = fileURLToPath(new URL("../../build", import.meta.url));

export const programs = {
  testHost: process.env.TARNWICK_TEST_HOST ?? path.join(buildDir, "tests/tarnwick-test-host"),
  dragSource: process.env.TARNWICK_DRAG_SOURCE ?? path.join(buildDir, "tests/tarnwick-drag-source"),
  cli: process.env.TARNWICK_CLI ?? path.join(buildDir, "tarnwick-cli"),
  screenshots: process.env.TARNWICK_SCREENSHOT_DIR ?? path.join(buildDir, "page-screenshots"),
};

export const ENGLISH_TITLE = "Tarnwick · PDF Processing";
export const CHINESE_TITLE = "Tarnwick · PDF 处理";

// Reads newline-separated lines from a stream, one at a time, with a deadline.
class LineReader {
  private buffer = "";
  private waiting: ((line: string | null) => void) | null = null;
  private ended = false;

  constructor(stream: Readable) {
    stream.setEncoding("utf8");
    stream.on("data", (chunk: string) => {
      this.buffer += chunk;
      this.wake();
    });
    stream.on("end", () => {
      this.ended = true;
      this.wake();
    });
    stream.on("error", () => {
      this.ended = true;
      this.wake();
    });
  }

  private take(): string | null | undefined {
    const end = this.buffer.indexOf("\n");
    if (end >= 0) {
      const line = this.buffer.slice(0, end);
      this.buffer = this.buffer.slice(end + 1);
      return line;
    }
    return this.ended ? null : undefined;
  }

  private wake() {
    if (!this.waiting) return;
    const line = this.take();
    if (line === undefined) return;
    const resolve = this.waiting;
    this.waiting = null;
    resolve(line);
  }

  next(timeoutMs: number): Promise<string | null> {
    const line = this.take();
    if (line !== undefined) return Promise.resolve(line);
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.waiting = null;
        resolve(null);
      }, timeoutMs);
      this.waiting = (value) => {
        clearTimeout(timer);
        resolve(value);
      };
    });
  }
}

function exited(child: ChildProcess, timeoutMs: number): Promise<number | null> {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve(child.exitCode ?? 128);
  }
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      resolve(null);
    }, timeoutMs);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      resolve(code ?? (signal ? 128 : 0));
    });
  });
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// An X server of our own (its number chosen by the server itself).
export interface Display {
  name: string;
  stop(): Promise<void>;
}

// The server announces its number once it accepts connections. It must never reset: by default an
// X server resets when its last client leaves, and drops a client that connects meanwhile
// ("cannot open display"). A test's program starts while the previous program's web view
// helpers may still be leaving, so without -noreset it fails now and then, more often under load.
export async function startDisplay(): Promise<Display> {
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  const number = await new LineReader(server.stdio[3] as Readable).next(20_000);
  if (number === null) {
    server.kill("SIGKILL");
    throw new Error("Xvfb did not start");
  }
  return {
    name: `:${number.trim()}`,
    async stop() {
      server.kill("SIGTERM");
      await exited(server, 10_000);
    },
  };
}

// A fresh folder for one test; removed by `removeTempFolder` (tests keep it on failure if
// they like by not calling it).
export function tempFolder(prefix = "tarnwick-e2e-"): string {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

// The web view's helper processes outlive the program by a moment and may still be writing
// their storage into the folder, longer on a busy machine: removal retries for about 11 s
// (ten tries, each waiting 200 ms longer), and a folder that a straggler still writes into
// after that is left behind in the system's temporary folder rather than failing a test whose
// checks have all passed.
export function removeTempFolder(folder: string): void {
  try {
    rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.warn(`left ${folder} behind: ${String(error)}`);
  }
}

export interface Answer {
  value?: unknown;
  error?: string;
}

export interface WindowState {
  windows: number;
  title?: string;
  width?: number;
  height?: number;
  x?: number;
  y?: number;
  zoom?: number;
  screenWidth?: number;
  screenHeight?: number;
}

// What the held backend keeps waiting: the names of the commands, and how many events.
export interface Held {
  commands: string[];
  events: number;
}

export interface LaunchOptions {
  // Command-line arguments of the program (launch files).
  args?: string[];
  // The home folder (local storage lives under it); a fresh one when absent.
  home?: string;
  // Extra environment variables for the program.
  env?: Record<string, string>;
  // Local storage to set before the page's first render (key → value). The page is reloaded
  // once after writing it, so the first render that a test sees reads these values.
  storage?: Record<string, string>;
}

// One run of the desktop program's test variant.
export class Desktop {
  private readonly reader: LineReader;
  private readonly input: Writable;
  private status: number | null = null;
  private inputClosed = false;

  constructor(
    private readonly child: ChildProcess,
    readonly home: string,
    readonly display: string,
  ) {
    this.input = child.stdin as Writable;
    // A program may end on its own (an installed update does) just as a request is written;
    // the write then fails with EPIPE, which is that program having ended, not a fault.
    this.input.on("error", () => {
      this.inputClosed = true;
    });
    this.reader = new LineReader(child.stdio[3] as Readable);
  }

  // The program's process id (its web view runs in child processes of its own).
  get pid(): number | undefined {
    return this.child.pid;
  }

  log(): string {
    try {
      return readFileSync(path.join(this.home, "program.log"), "utf8");
    } catch {
      return "";
    }
  }

  // Sends one control request and waits for its answer.
  async request(message: Record<string, unknown>, timeoutMs = 30_000): Promise<Answer> {
    if (this.child.exitCode !== null || this.inputClosed) return { error: "the program has ended" };
    this.input.write(JSON.stringify(message) + "\n");
    const line = await this.reader.next(timeoutMs);
    if (line === null) return { error: `no answer; program log:\n${this.log()}` };
    return JSON.parse(line) as Answer;
  }

  // Runs `body` as the body of an async function in the page and returns its result (which
  // must be JSON). Inside, `call(cmd, args)` is the raw command channel: {ok} or {error}.
  async eval<T = unknown>(body: string): Promise<T> {
    const script =
      "const call = (cmd, args = {}) => window.webkit.messageHandlers.tarnwick" +
      ".postMessage(JSON.stringify({cmd, args}))" +
      ".then((text) => ({ok: JSON.parse(text)}), (e) => ({error: e.message}));\n" +
      body;
    const answer = await this.request({ op: "eval", script });
    if (answer.error !== undefined) throw new Error(`script failed: ${answer.error}\n${body}`);
    return answer.value as T;
  }

  // Evaluates `expression` in the page until it is truthy; returns that value (which must be JSON:
  // `!!` in front of an element).
  async waitFor<T = unknown>(expression: string, timeoutMs = 20_000): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    let last: unknown;
    for (;;) {
      last = await this.eval(`return (${expression}) || null;`);
      if (last) return last as T;
      if (Date.now() > deadline) {
        throw new Error(`timed out waiting for: ${expression} (last value ${JSON.stringify(last)})`);
      }
      await sleep(100);
    }
  }

  // Clicks the first element that matches `selector` (optionally the one whose text content
  // includes `text`), as a person would: once it is drawn and enabled (a virtualised list draws
  // its rows a frame or more after its data arrives), scrolled into view, then clicked.
  async click(selector: string, text?: string, timeoutMs = 20_000): Promise<void> {
    const found = await this.untilDone<string>(
      `
      const matches = [...document.querySelectorAll(${JSON.stringify(selector)})];
      const element = matches.find((e) => ${JSON.stringify(text ?? null)} === null ||
        e.textContent.includes(${JSON.stringify(text ?? "")}));
      if (!element) return 'missing';
      if (element.disabled) return 'disabled';
      element.scrollIntoView({block: 'center'});
      element.click();
      return 'clicked';`,
      "clicked",
      timeoutMs,
    );
    if (found !== "clicked") {
      throw new Error(`cannot click ${selector}${text ? ` "${text}"` : ""}: ${found}`);
    }
  }

  // Types into an input, textarea or select the way React notices (the native value setter,
  // then input and change events), once it is drawn.
  async type(selector: string, value: string, timeoutMs = 20_000): Promise<void> {
    const done = await this.untilDone<string>(
      `
      const element = document.querySelector(${JSON.stringify(selector)});
      if (!element) return 'missing';
      const prototype = Object.getPrototypeOf(element);
      Object.getOwnPropertyDescriptor(prototype, 'value').set.call(element, ${JSON.stringify(value)});
      element.dispatchEvent(new Event('input', {bubbles: true}));
      element.dispatchEvent(new Event('change', {bubbles: true}));
      return 'typed';`,
      "typed",
      timeoutMs,
    );
    if (done !== "typed") throw new Error(`nothing to type into: ${selector}`);
  }

  // Runs `body` in the page until it answers `done` or the time is up; answers its last answer.
  private async untilDone<T>(body: string, done: T, timeoutMs: number): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const answer = await this.eval<T>(body);
      if (answer === done || Date.now() > deadline) return answer;
      await sleep(100);
    }
  }

  // Waits until the page has drawn two more frames: what it was given before is applied and shown.
  async frames(): Promise<void> {
    await this.eval(
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); return null;",
    );
  }

  // Waits until the backend has answered the command `name` `times` times in all since the
  // program started, and the page has drawn what the answer brought.
  async answered(name: string, times = 1, timeoutMs = 60_000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const names = (await this.request({ op: "answered" })).value as string[] | undefined;
      if ((names ?? []).filter((answered) => answered === name).length >= times) break;
      if (Date.now() > deadline) throw new Error(`the backend did not answer ${name} ${times} times`);
      await sleep(100);
    }
    await this.frames();
  }

  // Waits until what the backend holds satisfies `ready` (see the hold and hold_events requests).
  async waitForHeld(ready: (held: Held) => boolean, what: string, timeoutMs = 30_000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const held = (await this.request({ op: "held" })).value as Held | undefined;
      if (held && ready(held)) return;
      if (Date.now() > deadline) throw new Error(`the backend holds no ${what}: ${JSON.stringify(held)}`);
      await sleep(50);
    }
  }

  // Text content of every element that matches, in document order.
  texts(selector: string): Promise<string[]> {
    return this.eval(
      `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent);`,
    );
  }

  async text(selector: string): Promise<string | null> {
    return (await this.texts(selector))[0] ?? null;
  }

  exists(selector: string): Promise<boolean> {
    return this.eval(`return document.querySelector(${JSON.stringify(selector)}) !== null;`);
  }

  async window(): Promise<WindowState> {
    return (await this.request({ op: "window" })).value as WindowState;
  }

  // Waits until the window's state satisfies `ready`; returns that state.
  async waitForWindow(
    ready: (state: WindowState) => boolean,
    what: string,
    timeoutMs = 30_000,
  ): Promise<WindowState> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const state = await this.window();
      if (state && ready(state)) return state;
      if (Date.now() > deadline) {
        throw new Error(`${what}: window ${JSON.stringify(state)}; program log:\n${this.log()}`);
      }
      await sleep(100);
    }
  }

  waitForTitle(title: string, timeoutMs = 30_000): Promise<WindowState> {
    return this.waitForWindow((state) => state.title === title, `title ${title}`, timeoutMs);
  }

  async resize(width: number, height: number): Promise<void> {
    await this.request({ op: "resize", width, height });
  }

  // Emits an event to the page as the backend does (from another thread).
  async emit(event: string, payload: unknown): Promise<void> {
    await this.request({ op: "emit", event, payload });
  }

  // Answers the open dialog that the page has opened (waiting for it to appear): chooses every
  // file it shows in `folder` (or the folder itself when the dialog asks for a folder), once it
  // shows `count` files when a count is given, or cancels it when no folder is given.
  async answerDialog(folder?: string, count?: number, timeoutMs = 20_000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    const request = folder ? { op: "dialog", folder, ...(count ? { count } : {}) } : { op: "dialog" };
    for (;;) {
      const answer = await this.request(request, 60_000);
      if (answer.error === undefined) return;
      if (answer.error !== "no open dialog" || Date.now() > deadline) {
        throw new Error(`dialog: ${answer.error}`);
      }
      await sleep(100);
    }
  }

  // Presses keys on the real keyboard, one after the other, into the window: X key names with
  // modifiers joined by "+" ("Tab", "shift+Tab", "Escape", "Return", "alt+Up"). Waits until the
  // page has seen every key come up again, so what the keys did is done by then.
  async keys(...keys: string[]): Promise<void> {
    const before = await this.eval<number>(`
      if (window.__keysUp === undefined) {
        window.__keysUp = 0;
        window.addEventListener('keyup', () => { window.__keysUp += 1; }, true);
      }
      return window.__keysUp;`);
    const answer = await this.request({ op: "keys", keys });
    if (answer.error !== undefined) throw new Error(`keys: ${answer.error}`);
    const released = keys.reduce((count, key) => count + key.split("+").length, 0);
    await this.waitFor(`window.__keysUp >= ${before + released}`);
  }

  // Clicks the middle of the first element that matches `selector` with the real pointer.
  async pointerClick(selector: string): Promise<void> {
    const point = await this.eval<{ x: number; y: number } | null>(`
      const element = document.querySelector(${JSON.stringify(selector)});
      if (!element) return null;
      element.scrollIntoView({block: 'center'});
      const box = element.getBoundingClientRect();
      return {x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2)};`);
    if (point === null) throw new Error(`cannot click ${selector}: missing`);
    const answer = await this.request({ op: "click", ...point });
    if (answer.error !== undefined) throw new Error(`click: ${answer.error}`);
  }

  // Saves what the window shows as build/page-screenshots/{name}.png; returns the path.
  async screenshot(name: string): Promise<string> {
    mkdirSync(programs.screenshots, { recursive: true });
    const file = path.join(programs.screenshots, `${name}.png`);
    // Pictures decode asynchronously and turns are animated: wait for the pictures, the
    // animations that end and two frames, so the picture shows what a person would see once the
    // page is still, not empty or half-turned frames.
    await this.eval(`
      await Promise.all([...document.images].map((image) => image.decode().catch(() => null)));
      const ending = document.getAnimations().filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime));
      await Promise.all(ending.map((a) => a.finished.catch(() => null)));
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      return null;`);
    const answer = await this.request({ op: "snapshot", path: file });
    if (answer.error !== undefined) throw new Error(`snapshot: ${answer.error}`);
    return file;
  }

  // Drags files from another program's window onto the point (x, y) of the page (CSS pixels
  // inside the web view) with the real pointer, and drops them there ("drop") or takes them
  // away again ("leave").
  async dragFiles(paths: string[], x: number, y: number, how: "drop" | "leave" = "drop") {
    const state = await this.window();
    const uris = paths.map((p) => "file://" + p.split("/").map(encodeURIComponent).join("/"));
    const source = spawn(
      programs.dragSource,
      [how, String((state.x ?? 0) + x), String((state.y ?? 0) + y), ...uris],
      { stdio: "ignore", env: { ...process.env, DISPLAY: this.display } },
    );
    const status = await exited(source, 30_000);
    if (status !== 0) throw new Error(`the drag source ended with ${status}`);
  }

  // Closes the window like its close button; resolves with the exit status.
  async close(): Promise<number | null> {
    if (this.status !== null) return this.status;
    if (this.child.exitCode === null) await this.request({ op: "close" }, 5_000);
    this.status = await exited(this.child, 30_000);
    return this.status;
  }
}

function environment(display: string, home: string, extra: Record<string, string> = {}) {
  const env: Record<string, string> = {};
  for (const [key, value] of Object.entries(process.env)) {
    if (value !== undefined) env[key] = value;
  }
  delete env.WAYLAND_DISPLAY;
  return {
    ...env,
    DISPLAY: display,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    GTK_USE_PORTAL: "0",
    // No shader cache in the home folder, which the tests remove after each run.
    MESA_SHADER_CACHE_DISABLE: "true",
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    ...extra,
  };
}

// Writes local storage and reloads the page, until the reloaded page reads what was written (the
// web view hands storage writes to another process, so a quick reload may read older values).
async function reloadWithStorage(desktop: Desktop, storage: Record<string, string>): Promise<void> {
  const entries = JSON.stringify(storage);
  for (let attempt = 0; attempt < 5; ++attempt) {
    await desktop.eval(`
      for (const [key, value] of Object.entries(${entries})) localStorage.setItem(key, value);
      window.__storageWritten = true;
      setTimeout(() => location.reload(), 200);
      return null;`);
    // The marker goes with the old document: until then the page seen is the one before the reload.
    const deadline = Date.now() + 60_000;
    let last: unknown = null;
    for (;;) {
      // A script sent while the document is being replaced may fail; the next one runs anew.
      last = await desktop
        .eval(
          "return {old: !!window.__storageWritten, state: document.readyState, rendered: !!document.querySelector('#root > *')};",
        )
        .catch((error: unknown) => String(error));
      const state = last as { old?: boolean; state?: string; rendered?: boolean };
      if (state.old === false && state.state === "complete" && state.rendered) break;
      if (Date.now() > deadline) {
        throw new Error(`the page did not reload (${JSON.stringify(last)}); program log:\n${desktop.log()}`);
      }
      await sleep(100);
    }
    const read = await desktop.eval(
      `return Object.entries(${entries}).every(([key, value]) => localStorage.getItem(key) === value);`,
    );
    if (read) return;
  }
  throw new Error("the reloaded page does not read the stored settings");
}

// Starts the program and waits until its page has rendered (the window title is set).
export async function launch(display: Display, options: LaunchOptions = {}): Promise<Desktop> {
  const home = options.home ?? tempFolder();
  const log = openSync(path.join(home, "program.log"), "a");
  const child = spawn(programs.testHost, options.args ?? [], {
    stdio: ["pipe", log, log, "pipe"],
    env: environment(display.name, home, options.env),
  });
  const desktop = new Desktop(child, home, display.name);
  // A stored Chinese language titles the window in Chinese from the first render.
  await desktop.waitForWindow(
    (state) => state.title === ENGLISH_TITLE || state.title === CHINESE_TITLE,
    "the page's first render",
  );
  // The window may carry its title before the page has run: wait for the page itself.
  await desktop.waitFor("document.readyState === 'complete' && !!document.querySelector('#root > *')");
  if (options.storage) await reloadWithStorage(desktop, options.storage);
  return desktop;
}
