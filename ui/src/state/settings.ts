// The stored settings (output folder, quality word, Advanced switch and custom settings) and the
// batch history: read once when the page starts, written whenever they change.
import { useCallback, useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { openDialog } from "../api/shell";
import { addToHistory, parseHistory, type HistoryEntry } from "../logic/history";
import { advancedText, readSettings, STORAGE_KEYS, type AdvancedSettings } from "../logic/settings";

export interface SettingsState {
  outputDir: string;
  setOutputDir: Dispatch<SetStateAction<string>>;
  quality: string;
  setQuality: Dispatch<SetStateAction<string>>;
  advancedEnabled: boolean;
  setAdvancedEnabled: Dispatch<SetStateAction<boolean>>;
  advanced: AdvancedSettings;
  setAdvanced: Dispatch<SetStateAction<AdvancedSettings>>;
  history: HistoryEntry[];
  // Puts an entry at the front of the history of that moment and stores the whole list.
  recordBatch: (entry: HistoryEntry) => void;
  // Empties the history and removes its stored key.
  clearHistory: () => void;
  // The folder dialog titled with `title`; the chosen folder becomes the output folder.
  pickOutputFolder: (title: string) => Promise<void>;
}

function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function store(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch (error) {
    console.error(`could not store ${key}`, error);
  }
}

export function useStoredSettings(): SettingsState {
  const [initial] = useState(() => readSettings(window.localStorage));
  const [outputDir, setOutputDir] = useState(initial.outputDir);
  const [quality, setQuality] = useState(initial.quality);
  const [advancedEnabled, setAdvancedEnabled] = useState(initial.advancedEnabled);
  const [advanced, setAdvanced] = useState(initial.advanced);
  const [history, setHistory] = useState(() => parseHistory(readStored(STORAGE_KEYS.history)));

  // Written at start with the value in force, then on every change.
  useEffect(() => store(STORAGE_KEYS.outputDir, outputDir), [outputDir]);
  useEffect(() => store(STORAGE_KEYS.quality, quality), [quality]);
  useEffect(() => store(STORAGE_KEYS.advancedEnabled, String(advancedEnabled)), [advancedEnabled]);
  useEffect(() => store(STORAGE_KEYS.advanced, advancedText(advanced)), [advanced]);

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

  const pickOutputFolder = useCallback(async (title: string) => {
    let folder: string | string[] | null;
    try {
      folder = await openDialog({ directory: true, title });
    } catch (error) {
      console.error("the folder dialog failed", error);
      return;
    }
    if (typeof folder === "string") setOutputDir(folder);
  }, []);

  return {
    outputDir,
    setOutputDir,
    quality,
    setQuality,
    advancedEnabled,
    setAdvancedEnabled,
    advanced,
    setAdvanced,
    history,
    recordBatch,
    clearHistory,
    pickOutputFolder,
  };
}
