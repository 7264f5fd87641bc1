// Set-up shared by the test files and their tests, each undone without a finally of its own:
// per file, an X server and a folder for inputs; per test, the program and its folders.
// Cleanups registered by one test run in reverse order (vitest's default), so a program
// launched after its folders were made is closed before they are removed.
import { afterAll, beforeAll, onTestFinished } from "vitest";
import {
  launch,
  removeTempFolder,
  startDisplay,
  tempFolder,
  type Desktop,
  type Display,
  type LaunchOptions,
} from "./driver";

// The file's display, for use inside its tests and hooks (it does not exist before then).
export function displayPerFile(): () => Display {
  let display: Display | undefined;
  beforeAll(async () => {
    display = await startDisplay();
  });
  afterAll(async () => {
    await display?.stop();
  });
  return () => {
    if (!display) throw new Error("the display has not started");
    return display;
  };
}

// A temporary folder for the file's inputs, removed with everything in it after the last test.
export function folderPerFile(prefix: string): () => string {
  let folder: string | undefined;
  beforeAll(() => {
    folder = tempFolder(prefix);
  });
  afterAll(() => {
    if (folder) removeTempFolder(folder);
  });
  return () => {
    if (!folder) throw new Error(`the folder ${prefix}* has not been made`);
    return folder;
  };
}

// Launches the program for the running test; once the test has finished, pass or fail, the
// program is closed (if the test has not closed it already) and its home folder removed.
export async function launchForTest(display: Display, options: LaunchOptions = {}): Promise<Desktop> {
  const desktop = await launch(display, options);
  onTestFinished(async () => {
    await desktop.close();
    removeTempFolder(desktop.home);
  });
  return desktop;
}

// A temporary folder for the running test, removed once the test has finished.
export function folderForTest(prefix: string): string {
  const folder = tempFolder(prefix);
  onTestFinished(() => removeTempFolder(folder));
  return folder;
}

// The environment of a benchmark's program: the system's shader cache kept in one folder for
// the whole benchmark (the tests' own launches switch it off), as a person's machine keeps it
// between runs. Without a graphics card, the web view's pictures are drawn through a software
// renderer that compiles every shader it meets; the first launches fill the cache, after which
// a launch draws at once. BENCH_SHADER_CACHE names the folder to share between benchmarks.
export function benchEnvironment(folder: () => string): () => Record<string, string> {
  return () => ({
    MESA_SHADER_CACHE_DISABLE: "false",
    MESA_SHADER_CACHE_DIR: process.env.BENCH_SHADER_CACHE ?? `${folder()}/shader-cache`,
  });
}
