// Running a batch: the running and cancel-pending flags, the last run time, the progress
// subscription that moves the rows, and runBatch/cancelBatch. The elapsed seconds are counted by
// the running line itself, so that its tick re-renders that line alone.
import { useCallback, useEffect, useState } from "react";
import { cancelCompression, compressPdfs, onCompressionProgress } from "../../api/client";
import { afterLastBar, reasonText } from "../../api/errorText";
import { historyEntry, newId } from "../../lib/history";
import { nonEmptyPasswords } from "../../lib/passwords";
import { batchPaths } from "../../lib/queue";
import { useCell } from "../../hooks/useCell";
import { useLatest } from "../../hooks/useLatest";
import { useHistory, useNotice, useOutputFolder, usePasswords, useQueue } from "../../state/PageState";
import type { CompressSettings } from "./useCompressSettings";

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

export function useBatch(settings: CompressSettings): BatchState {
  // Read by handlers as they are at the moment, so two clicks never start two batches.
  const running = useCell(false);
  const cancelPending = useCell(false);
  const [lastRunMs, setLastRunMs] = useState(0);
  const queue = useQueue();
  const { outputDir } = useOutputFolder();
  const passwords = usePasswords();
  const { recordBatch } = useHistory();
  const notice = useNotice();

  // What a batch reads from the rest of the page at the moment it starts.
  const latest = useLatest({
    queue: queue.queue,
    inputRoot: queue.inputRoot,
    outputDir,
    passwords,
    settings,
  });

  const { dispatch } = queue;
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

  const { get: isRunning, set: setRunning } = running;
  const { get: isCancelPending, set: setCancelPending } = cancelPending;
  const { show } = notice;

  const runBatch = useCallback(
    async (retry: boolean) => {
      const now = latest.current;
      const paths = batchPaths(now.queue, retry);
      if (paths.length === 0 || now.outputDir === "" || isRunning()) return;
      const started = performance.now();
      setRunning(true);
      setCancelPending(false);
      dispatch({ type: "reset", paths });
      const { settings: options, passwords: keys } = now;
      const mode = options.advancedEnabled ? "custom" : options.quality;
      try {
        const results = await compressPdfs({
          paths,
          outputDir: now.outputDir,
          quality: options.quality,
          advancedSettings: options.advancedEnabled ? options.advanced : null,
          password: keys.globalPassword === "" ? null : keys.globalPassword,
          filePasswords: nonEmptyPasswords(keys.filePasswords),
          preserveEncryption: options.preserveEncryption,
          inputRoot: now.inputRoot === "" ? null : now.inputRoot,
          preserveStructure: options.preserveStructure,
        });
        recordBatch(historyEntry(results, mode, new Date(), newId()));
      } catch (error) {
        show(afterLastBar(reasonText(error)));
      } finally {
        setLastRunMs(performance.now() - started);
        setRunning(false);
        setCancelPending(false);
      }
    },
    [latest, isRunning, setRunning, setCancelPending, dispatch, recordBatch, show],
  );

  const { say } = notice;
  const cancelBatch = useCallback(async () => {
    if (!isRunning() || isCancelPending()) return;
    setCancelPending(true);
    try {
      const cancelled = await cancelCompression();
      // True: the flag stays on until the batch answers (unless that answer came first).
      if (!cancelled || !isRunning()) setCancelPending(false);
    } catch (error) {
      console.error("the cancel request failed", error);
      setCancelPending(false);
      say("cancelFailed");
    }
  }, [isRunning, isCancelPending, setCancelPending, say]);

  const holdRunning = useCallback(
    async (work: () => Promise<void>) => {
      if (isRunning()) return false;
      setRunning(true);
      try {
        await work();
      } finally {
        setRunning(false);
        setCancelPending(false);
      }
      return true;
    },
    [isRunning, setRunning, setCancelPending],
  );

  return {
    running: running.value,
    cancelPending: cancelPending.value,
    lastRunMs,
    runBatch,
    cancelBatch,
    holdRunning,
  };
}
