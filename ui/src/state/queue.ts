// The compression queue: its rows, the folder of the last folder addition, and the ways files
// get into it. Shared by the compression screen, the tool screens and the target-size action.
import { useCallback, useReducer, useState, type Dispatch } from "react";
import { inspectFiles, scanPdfFolder } from "../api/client";
import { openDialog } from "../api/shell";
import { emptyQueue, pdfPaths, queueReducer, type QueueAction, type QueueItem, type QueueTotals } from "../logic/queue";

export interface QueueState {
  queue: readonly QueueItem[];
  // Counts by status and byte totals of the rows, kept up to date with every change.
  totals: QueueTotals;
  dispatch: Dispatch<QueueAction>;
  // Takes every row with exactly this path out of the queue (a stable function for the rows).
  removePath: (path: string) => void;
  // The folder of the last folder addition; never cleared.
  inputRoot: string;
  // Keeps the PDF paths, asks for their sizes and appends the new ones as ready rows.
  addToQueue: (paths: readonly string[]) => Promise<void>;
  // The open dialog for several PDFs; `filterName` is the filter's text in the page language.
  openPdfDialog: (filterName: string) => Promise<void>;
  // The open dialog for one folder, whose PDFs (also in subfolders) are queued.
  queueFolder: () => Promise<void>;
}

export function useQueue(): QueueState {
  const [state, dispatch] = useReducer(queueReducer, emptyQueue);
  const [inputRoot, setInputRoot] = useState("");

  const addToQueue = useCallback(async (paths: readonly string[]) => {
    const kept = pdfPaths(paths);
    if (kept.length === 0) return;
    let sizes: Record<string, number>;
    try {
      sizes = await inspectFiles(kept);
    } catch (error) {
      console.error("could not read the sizes of the added files", error);
      return;
    }
    // The reducer compares with the queue of the moment the answer arrives.
    dispatch({ type: "add", paths: kept, sizes });
  }, []);

  const openPdfDialog = useCallback(
    async (filterName: string) => {
      let chosen: string[] | null;
      try {
        chosen = await openDialog({ multiple: true, filters: [{ name: filterName, extensions: ["pdf"] }] });
      } catch (error) {
        console.error("the open dialog failed", error);
        return;
      }
      if (chosen === null) return;
      await addToQueue(Array.isArray(chosen) ? chosen : [chosen]);
    },
    [addToQueue],
  );

  const queueFolder = useCallback(async () => {
    let folder: string | string[] | null;
    try {
      folder = await openDialog({ directory: true });
    } catch (error) {
      console.error("the folder dialog failed", error);
      return;
    }
    if (typeof folder !== "string") return;
    let found;
    try {
      found = await scanPdfFolder(folder, true);
    } catch (error) {
      console.error("could not scan the folder", error);
      return;
    }
    setInputRoot(folder);
    await addToQueue(found.map((pdf) => pdf.path));
  }, [addToQueue]);

  const removePath = useCallback((path: string) => dispatch({ type: "remove", path }), []);

  return {
    queue: state.items,
    totals: state.totals,
    dispatch,
    removePath,
    inputRoot,
    addToQueue,
    openPdfDialog,
    queueFolder,
  };
}
