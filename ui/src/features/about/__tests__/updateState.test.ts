import { describe, expect, it } from "vitest";
import {
  initialUpdateState,
  updateButtons,
  updateReducer,
  updateStatusLine,
  type UpdateEvent,
  type UpdateState,
} from "../updateState";

interface Manifest {
  version: string;
  bytes: number;
}

const OLD: Manifest = { version: "1.0.0", bytes: 4096 };
const NEW: Manifest = { version: "1.0.1", bytes: 8192 };

function run(events: UpdateEvent<Manifest>[], from = initialUpdateState<Manifest>()) {
  return events.reduce(updateReducer<Manifest>, from);
}

const states: Record<string, UpdateState<Manifest>> = {
  idle: initialUpdateState(),
  checking: run([{ type: "checkStarted", silent: false }]),
  silentChecking: run([{ type: "checkStarted", silent: true }]),
  available: run([
    { type: "checkStarted", silent: false },
    { type: "checkSucceeded", manifest: OLD, newer: true },
  ]),
  current: run([
    { type: "checkStarted", silent: false },
    { type: "checkSucceeded", manifest: OLD, newer: false },
  ]),
  downloading: run([
    { type: "checkStarted", silent: false },
    { type: "checkSucceeded", manifest: OLD, newer: true },
    { type: "downloadStarted" },
    { type: "downloadProgress", percent: 37.4 },
  ]),
  failedDownload: run([
    { type: "checkStarted", silent: false },
    { type: "checkSucceeded", manifest: OLD, newer: true },
    { type: "downloadStarted" },
    { type: "downloadProgress", percent: 60 },
    { type: "downloadFailed" },
  ]),
  failedCheck: run([{ type: "checkStarted", silent: false }, { type: "checkFailed" }]),
};

describe("update state transitions", () => {
  it.each<[string, UpdateEvent<Manifest>, Partial<UpdateState<Manifest>>]>([
    // Checks, manual and silent.
    ["idle", { type: "checkStarted", silent: false }, { status: "checking", task: "check" }],
    ["idle", { type: "checkStarted", silent: true }, { status: "checking", task: "silentCheck" }],
    [
      "checking",
      { type: "checkSucceeded", manifest: NEW, newer: true },
      { status: "available", manifest: NEW },
    ],
    [
      "checking",
      { type: "checkSucceeded", manifest: NEW, newer: false },
      { status: "current", manifest: NEW },
    ],
    ["checking", { type: "checkFailed" }, { status: "error", task: "none" }],
    ["silentChecking", { type: "checkFailed" }, { status: "idle", task: "none" }],
    ["silentChecking", { type: "checkSucceeded", manifest: NEW, newer: true }, { status: "available" }],
    // A failed check keeps the description it had.
    ["available", { type: "checkStarted", silent: false }, { status: "checking", manifest: OLD }],
    ["current", { type: "checkStarted", silent: false }, { status: "checking", manifest: OLD }],
    // A new check after a failed download starts from 0 %, so the button reads "Checking…".
    [
      "failedDownload",
      { type: "checkStarted", silent: false },
      { status: "checking", percent: 0, task: "check" },
    ],
    ["failedCheck", { type: "checkStarted", silent: false }, { status: "checking", task: "check" }],
    // Downloads.
    ["available", { type: "downloadStarted" }, { status: "checking", task: "download", percent: 0 }],
    ["downloading", { type: "downloadProgress", percent: 99.6 }, { percent: 99.6 }],
    ["downloading", { type: "downloadProgress", percent: 130 }, { percent: 100 }],
    ["downloading", { type: "downloadProgress", percent: Number.NaN }, { percent: 0 }],
    ["downloading", { type: "downloadVerified" }, { status: "checking", percent: 100, task: "download" }],
    ["downloading", { type: "downloadFailed" }, { status: "error", task: "none", manifest: OLD }],
    // A held description may be fetched again after an error, as the download step allows.
    ["failedDownload", { type: "downloadStarted" }, { status: "checking", task: "download", percent: 0 }],
  ])("%s + %j", (from, event, expected) => {
    expect(updateReducer(states[from], event)).toMatchObject(expected);
  });

  // Steps that do not fit leave the state as it is (the same object).
  it.each<[string, UpdateEvent<Manifest>]>([
    // Never two steps at once: no check or download while one runs.
    ["checking", { type: "checkStarted", silent: false }],
    ["checking", { type: "downloadStarted" }],
    ["downloading", { type: "checkStarted", silent: false }],
    ["downloading", { type: "downloadStarted" }],
    // The start-up check is dropped once the user has asked for anything.
    ["checking", { type: "checkStarted", silent: true }],
    ["downloading", { type: "checkStarted", silent: true }],
    ["available", { type: "checkStarted", silent: true }],
    ["failedCheck", { type: "checkStarted", silent: true }],
    // Nothing to download without a description.
    ["idle", { type: "downloadStarted" }],
    ["failedCheck", { type: "downloadStarted" }],
    // Answers and events of a step that is not running.
    ["idle", { type: "checkSucceeded", manifest: NEW, newer: true }],
    ["downloading", { type: "checkSucceeded", manifest: NEW, newer: true }],
    ["downloading", { type: "checkFailed" }],
    ["checking", { type: "downloadProgress", percent: 40 }],
    ["checking", { type: "downloadVerified" }],
    ["checking", { type: "downloadFailed" }],
    ["failedDownload", { type: "downloadProgress", percent: 80 }],
  ])("%s ignores %j", (from, event) => {
    expect(updateReducer(states[from], event)).toBe(states[from]);
  });
});

describe("update panel", () => {
  it.each([
    ["idle", { kind: "none" }, { checkDisabled: false, checkBusyLabel: false, showDownload: false }],
    ["checking", { kind: "none" }, { checkDisabled: true, checkBusyLabel: true, showDownload: false }],
    [
      "available",
      { kind: "available", manifest: OLD },
      { checkDisabled: false, checkBusyLabel: false, showDownload: true },
    ],
    ["current", { kind: "current" }, { checkDisabled: false, checkBusyLabel: false, showDownload: false }],
    [
      "downloading",
      { kind: "downloading", percent: 37 },
      { checkDisabled: true, checkBusyLabel: false, showDownload: false },
    ],
    [
      "failedDownload",
      { kind: "error" },
      { checkDisabled: false, checkBusyLabel: false, showDownload: false },
    ],
    ["failedCheck", { kind: "error" }, { checkDisabled: false, checkBusyLabel: false, showDownload: false }],
  ])("%s", (name, line, buttons) => {
    expect(updateStatusLine(states[name])).toEqual(line);
    expect(updateButtons(states[name])).toEqual(buttons);
  });

  it("shows a started download as checking until its first progress", () => {
    const started = updateReducer(states.available, { type: "downloadStarted" });
    expect(updateStatusLine(started)).toEqual({ kind: "none" });
    expect(updateButtons(started).checkBusyLabel).toBe(true);
    const verified = updateReducer(started, { type: "downloadVerified" });
    expect(updateStatusLine(verified)).toEqual({ kind: "downloading", percent: 100 });
  });
});
