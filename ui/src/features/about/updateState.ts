// Where the software-update panel stands, as a pure state machine. The view derives the panel
// from it; the hook that runs the checks and downloads asks it whether a step may start.
//
// `checking` covers a running check and a running download alike. `task` says which of the
// two is running, so that a late answer or a stray progress event of one cannot change the
// panel while the other runs, and a check that failed knows whether the user asked for it.

export type UpdateStatus = "idle" | "checking" | "available" | "current" | "error";
export type UpdateTask = "none" | "check" | "silentCheck" | "download";

export interface UpdateState<M> {
  status: UpdateStatus;
  // The description the last successful check returned; kept until a later check succeeds.
  manifest: M | null;
  // Progress of the running download, 0 to 100.
  percent: number;
  task: UpdateTask;
}

export type UpdateEvent<M> =
  | { type: "checkStarted"; silent: boolean }
  | { type: "checkSucceeded"; manifest: M; newer: boolean }
  | { type: "checkFailed" }
  | { type: "downloadStarted" }
  | { type: "downloadProgress"; percent: number }
  | { type: "downloadVerified" }
  | { type: "downloadFailed" };

export function initialUpdateState<M>(): UpdateState<M> {
  return { status: "idle", manifest: null, percent: 0, task: "none" };
}

function clampPercent(percent: number): number {
  if (!Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, percent));
}

// The next state; an event that does not fit the current state returns `state` itself, so a
// caller can tell a refused step by identity.
export function updateReducer<M>(state: UpdateState<M>, event: UpdateEvent<M>): UpdateState<M> {
  switch (event.type) {
    case "checkStarted":
      if (state.status === "checking") return state;
      // The start-up check only runs while nothing has been asked yet: once the user has
      // checked or is downloading, it would only repeat or disturb that.
      if (event.silent && state.status !== "idle") return state;
      return {
        ...state,
        status: "checking",
        percent: 0,
        task: event.silent ? "silentCheck" : "check",
      };
    case "checkSucceeded":
      if (state.task !== "check" && state.task !== "silentCheck") return state;
      return {
        ...state,
        status: event.newer ? "available" : "current",
        manifest: event.manifest,
        task: "none",
      };
    case "checkFailed":
      if (state.task !== "check" && state.task !== "silentCheck") return state;
      return { ...state, status: state.task === "check" ? "error" : "idle", task: "none" };
    case "downloadStarted":
      if (state.manifest === null || state.status === "checking") return state;
      return { ...state, status: "checking", percent: 0, task: "download" };
    case "downloadProgress":
      if (state.task !== "download") return state;
      return { ...state, percent: clampPercent(event.percent) };
    case "downloadVerified":
      if (state.task !== "download") return state;
      return { ...state, percent: 100 };
    case "downloadFailed":
      if (state.task !== "download") return state;
      return { ...state, status: "error", task: "none" };
  }
}

// What the panel shows under the current-version line.
export type UpdateStatusLine<M> =
  | { kind: "none" }
  | { kind: "available"; manifest: M }
  | { kind: "downloading"; percent: number }
  | { kind: "current" }
  | { kind: "error" };

export function updateStatusLine<M>(state: UpdateState<M>): UpdateStatusLine<M> {
  switch (state.status) {
    case "available":
      return state.manifest === null ? { kind: "none" } : { kind: "available", manifest: state.manifest };
    case "checking":
      return state.percent > 0
        ? { kind: "downloading", percent: Math.round(state.percent) }
        : { kind: "none" };
    case "current":
      return { kind: "current" };
    case "error":
      return { kind: "error" };
    case "idle":
      return { kind: "none" };
  }
}

// The panel's buttons: the check button reads "Checking…" while a step waits without progress
// to show, and neither button can start a second step while one runs.
export function updateButtons<M>(state: UpdateState<M>): {
  checkDisabled: boolean;
  checkBusyLabel: boolean;
  showDownload: boolean;
} {
  const checking = state.status === "checking";
  return {
    checkDisabled: checking,
    checkBusyLabel: checking && state.percent === 0,
    showDownload: state.status === "available" && state.manifest !== null,
  };
}
