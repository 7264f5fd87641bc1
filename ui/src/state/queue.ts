// The compression queue: its rows, the folder of the last folder addition, and the ways files
// get into it: the open dialogs, the files named when the program was launched, and files
// dragged onto the window from other programs (on every screen). Shared by the compression
// screen, the tool screens and the target-size action.
import { useCallback, useEffect, useMemo, useReducer, useState, type Dispatch } from "react";
import { inspectFiles, scanPdfFolder, startupFiles } from "../api/client";
import { onDragDropEvent, openDialog } from "../api/shell";
import { useLatestT } from "../i18n";
import type { BlockList } from "../lib/blockList";
import {
  emptyQueue,
  pdfPaths,
  queueReducer,
  type QueueAction,
  type QueueFile,
  type QueueItem,
  type QueueTotals,
} from "../lib/queue";

export interface QueueState {
  queue: BlockList<QueueItem>;
  // The same rows as files; see QueueFilesState.
  files: readonly QueueFile[];
  // Counts by status and byte totals of the rows, kept up to date with every change.
  totals: QueueTotals;
  dispatch: Dispatch<QueueAction>;
  // Takes every row with exactly this path out of the queue (a stable function for the rows).
  removePath: (path: string) => void;
  // The folder of the last folder addition; never cleared.
  inputRoot: string;
  // Keeps the PDF paths, asks for their sizes and appends the new ones as ready rows.
  addToQueue: (paths: readonly string[]) => Promise<void>;
  // The open dialog for several PDFs.
  openPdfDialog: () => Promise<void>;
  // The open dialog for one folder, whose PDFs (also in subfolders) are queued.
  queueFolder: () => Promise<void>;
  // Files are being dragged over the window.
  draggingOver: boolean;
}

// What the tool screens need of the queue: its files and the ways to change them. A value of its
// own, kept while a batch changes only the rows' progress, so that those screens stay as they
// are while the compression screen follows the batch.
export interface QueueFilesState {
  files: readonly QueueFile[];
  dispatch: Dispatch<QueueAction>;
  openPdfDialog: () => Promise<void>;
}

export function useQueueFilesState({ files, dispatch, openPdfDialog }: QueueState): QueueFilesState {
  return useMemo(() => ({ files, dispatch, openPdfDialog }), [files, dispatch, openPdfDialog]);
}

// The launch files once, and the window's drag-and-drop events until the page goes.
function useFilesFromOutside(addToQueue: (paths: readonly string[]) => Promise<void>): boolean {
  const [draggingOver, setDraggingOver] = useState(false);
  useEffect(() => {
    startupFiles()
      .then((paths) => addToQueue(Array.isArray(paths) ? paths : []))
      .catch((error: unknown) => console.error("could not read the launch files", error));
    let stop: (() => Promise<void>) | null = null;
    let gone = false;
    onDragDropEvent((event) => {
      if (event.type === "over") setDraggingOver(true);
      else if (event.type === "leave") setDraggingOver(false);
      else if (event.type === "drop") {
        setDraggingOver(false);
        void addToQueue(event.paths);
      }
    })
      .then((unlisten) => {
        if (gone) void unlisten();
        else stop = unlisten;
      })
      .catch((error: unknown) => console.error("could not follow dragged files", error));
    return () => {
      gone = true;
      if (stop) void stop();
    };
  }, [addToQueue]);
  return draggingOver;
}

export function useQueueState(): QueueState {
  const [state, dispatch] = useReducer(queueReducer, emptyQueue);
  const [inputRoot, setInputRoot] = useState("");
  const t = useLatestT();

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

  const openPdfDialog = useCallback(async () => {
    let chosen: string[] | null;
    try {
      chosen = await openDialog({
        multiple: true,
        filters: [{ name: t("pdfDocuments"), extensions: ["pdf"] }],
      });
    } catch (error) {
      console.error("the open dialog failed", error);
      return;
    }
    if (chosen === null) return;
    await addToQueue(Array.isArray(chosen) ? chosen : [chosen]);
  }, [addToQueue, t]);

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
  const draggingOver = useFilesFromOutside(addToQueue);

  return useMemo(
    () => ({
      queue: state.items,
      files: state.files,
      totals: state.totals,
      dispatch,
      removePath,
      inputRoot,
      addToQueue,
      openPdfDialog,
      queueFolder,
      draggingOver,
    }),
    [state, removePath, inputRoot, addToQueue, openPdfDialog, queueFolder, draggingOver],
  );
}
