// The output folder and the history of finished batches: stored settings that several screens
// share. Read once when the page starts; the folder is written at start with the value in force
// and on every change, the history after every batch.
import { useCallback, useEffect, useMemo, useState } from "react";
import { openDialog } from "../api/shell";
import { useLatestT } from "../i18n";
import { addToHistory, parseHistory, type HistoryEntry } from "../lib/history";
import { readStored, store, STORAGE_KEYS } from "./storage";

export interface OutputFolderState {
  // Empty when none is chosen.
  outputDir: string;
  // The folder dialog; the chosen folder becomes the output folder, a cancel keeps it.
  pickOutputFolder: () => Promise<void>;
}

export interface HistoryState {
  history: readonly HistoryEntry[];
  // Puts an entry at the front of the history of that moment and stores the whole list.
  recordBatch: (entry: HistoryEntry) => void;
  // Empties the history and removes its stored key.
  clearHistory: () => void;
}

export function useOutputFolderState(): OutputFolderState {
  const [outputDir, setOutputDir] = useState(
    () => readStored(window.localStorage, STORAGE_KEYS.outputDir) ?? "",
  );
  const t = useLatestT();
  useEffect(() => store(STORAGE_KEYS.outputDir, outputDir), [outputDir]);

  const pickOutputFolder = useCallback(async () => {
    let folder: string | string[] | null;
    try {
      folder = await openDialog({ directory: true, title: t("chooseOutput") });
    } catch (error) {
      console.error("the folder dialog failed", error);
      return;
    }
    if (typeof folder === "string") setOutputDir(folder);
  }, [t]);

  return useMemo(() => ({ outputDir, pickOutputFolder }), [outputDir, pickOutputFolder]);
}

export function useHistoryState(): HistoryState {
  const [history, setHistory] = useState(() =>
    parseHistory(readStored(window.localStorage, STORAGE_KEYS.history)),
  );

  const recordBatch = useCallback((entry: HistoryEntry) => {
    setHistory((current) => {
      const next = addToHistory(current, entry);
      store(STORAGE_KEYS.history, JSON.stringify(next));
      return next;
    });
  }, []);

  const clearHistory = useCallback(() => {
    setHistory([]);
    store(STORAGE_KEYS.history, null);
  }, []);

  return useMemo(() => ({ history, recordBatch, clearHistory }), [history, recordBatch, clearHistory]);
}
