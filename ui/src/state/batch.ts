// Running a batch: the running and cancel-pending flags, the last run time, the progress
// subscription that moves the rows, and runBatch/cancelBatch. The elapsed seconds are counted by
// the running line itself, so that its tick re-renders that line alone.
import { useCallback, useEffect, useRef, useState, type Dispatch } from "react";
import { cancelCompression, compressPdfs, onCompressionProgress } from "../api/client";
import { messageOfError } from "../logic/format";
import { historyEntry, newId, type HistoryEntry } from "../logic/history";
import { nonEmptyPasswords, type FilePasswords } from "../logic/passwords";
import { batchPaths, type QueueAction, type QueueItem } from "../logic/queue";
import type { AdvancedSettings } from "../logic/settings";

// What a batch reads from the rest of the page at the moment it starts.
export interface BatchInputs {
  queue: readonly QueueItem[];
  outputDir: string;
  quality: string;
  advancedEnabled: boolean;
  advanced: AdvancedSettings;
  globalPassword: string;
  filePasswords: FilePasswords;
  preserveEncryption: boolean;
  inputRoot: string;
  preserveStructure: boolean;
}

export interface BatchDeps {
  dispatch: Dispatch<QueueAction>;
  recordBatch: (entry: HistoryEntry) => void;
  setNotice: (text: string) => void;
  // Shown when the backend could not take the cancel request.
  cancelFailedText: () => string;
}

export interface BatchState {
  running: boolean;
  cancelPending: boolean;
  lastRunMs: number;
  runBatch: (retry: boolean) => Promise<void>;
  cancelBatch: () => Promise<void>;
  // Holds the running flag while `work` runs, so that no batch starts meanwhile; does nothing
  // and answers false when the flag is already on. For actions that compete with batches.
  holdRunning: (work: () => Promise<void>) => Promise<boolean>;
}

export function useBatch(inputs: BatchInputs, deps: BatchDeps): BatchState {
  const [running, setRunningState] = useState(false);
  const [cancelPending, setCancelPendingState] = useState(false);
  const [lastRunMs, setLastRunMs] = useState(0);

  // Flags read by handlers without waiting for a render, so two clicks never start two batches.
  const runningRef = useRef(false);
  const cancelPendingRef = useRef(false);
  const setRunning = (value: boolean) => {
    runningRef.current = value;
    setRunningState(value);
  };
  const setCancelPending = (value: boolean) => {
    cancelPendingRef.current = value;
    setCancelPendingState(value);
  };

  // The latest inputs and dependencies, read when a batch starts.
  const latest = useRef({ inputs, deps });
  latest.current = { inputs, deps };

  const { dispatch } = deps;
  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    // Each group of events that arrived together is one change of the queue and one render.
    onCompressionProgress((progress) => dispatch({ type: "progress", progress }))
      .then((stop) => {
        if (gone) void stop();
        else unlisten = stop;
      })
      .catch((error: unknown) => console.error("could not follow the compression progress", error));
    return () => {
      gone = true;
      if (unlisten) void unlisten();
    };
  }, [dispatch]);

  const runBatch = useCallback(async (retry: boolean) => {
    const { inputs: now, deps: use } = latest.current;
    const paths = batchPaths(now.queue, retry);
    if (paths.length === 0 || now.outputDir === "" || runningRef.current) return;
    const started = performance.now();
    setRunning(true);
    setCancelPending(false);
    use.dispatch({ type: "reset", paths });
    const mode = now.advancedEnabled ? "custom" : now.quality;
    try {
      const results = await compressPdfs({
        paths,
        outputDir: now.outputDir,
        quality: now.quality,
        advancedSettings: now.advancedEnabled ? now.advanced : null,
        password: now.globalPassword === "" ? null : now.globalPassword,
        filePasswords: nonEmptyPasswords(now.filePasswords),
        preserveEncryption: now.preserveEncryption,
        inputRoot: now.inputRoot === "" ? null : now.inputRoot,
        preserveStructure: now.preserveStructure,
      });
      use.recordBatch(historyEntry(results, mode, new Date(), newId()));
    } catch (error) {
      use.setNotice(messageOfError(error));
    } finally {
      setLastRunMs(performance.now() - started);
      setRunning(false);
      setCancelPending(false);
    }
  }, []);

  const cancelBatch = useCallback(async () => {
    if (!runningRef.current || cancelPendingRef.current) return;
    setCancelPending(true);
    try {
      const cancelled = await cancelCompression();
      // True: the flag stays on until the batch answers (unless that answer came first).
      if (!cancelled || !runningRef.current) setCancelPending(false);
    } catch (error) {
      console.error("the cancel request failed", error);
      setCancelPending(false);
      latest.current.deps.setNotice(latest.current.deps.cancelFailedText());
    }
  }, []);

  const holdRunning = useCallback(async (work: () => Promise<void>) => {
    if (runningRef.current) return false;
    setRunning(true);
    try {
      await work();
    } finally {
      setRunning(false);
      setCancelPending(false);
    }
    return true;
  }, []);

  return { running, cancelPending, lastRunMs, runBatch, cancelBatch, holdRunning };
}
