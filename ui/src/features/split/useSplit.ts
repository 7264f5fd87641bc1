// The merge, split, convert and privacy screens: their own fields, kept between visits, and
// their tool actions. Every action reads the page's shared state as it is at the click.
import { useCallback, useState } from "react";
import {
  analyzePdf,
  convertImagesToPdf,
  exportScannedPdfPages,
  mergePdfs,
  pdfPageCount,
  sanitizePdf,
  splitPdf,
} from "../api/client";
import { openDialog } from "../api/shell";
import type { PdfAnalysis } from "../api/types";
import { splitGroups, type SplitMode } from "../logic/pageList";
import type { FilePasswords } from "../logic/passwords";
import type { QueueItem } from "../logic/queue";
import { afterLastBar } from "../logic/toolResult";
import type { ToolState } from "./tools";

// The page's shared state that the actions read.
export interface ToolContext {
  queue: readonly QueueItem[];
  outputDir: string;
  filePasswords: FilePasswords;
  passwordFor: (path: string) => string | null;
}

export interface ToolScreensState {
  mergeName: string;
  setMergeName: (name: string) => void;
  splitMode: SplitMode;
  setSplitMode: (mode: SplitMode) => void;
  pagesPerFile: number;
  // The Pages per file field's text: at least 1, an empty field giving 1.
  typePagesPerFile: (text: string) => void;
  rangesText: string;
  setRangesText: (text: string) => void;
  images: readonly string[];
  analysis: PdfAnalysis | null;
  // The queue index of the merge line being dragged.
  draggedLine: number | null;
  setDraggedLine: (index: number | null) => void;

  runMerge: (context: ToolContext) => Promise<void>;
  // `invalidRange` is the page-list error in the page language.
  runSplit: (context: ToolContext, invalidRange: string) => Promise<void>;
  // `filterName` is the image filter's name in the page language.
  chooseImages: (filterName: string) => Promise<void>;
  imagesToPdf: (context: ToolContext) => Promise<void>;
  exportScans: (context: ToolContext) => Promise<void>;
  inspect: (context: ToolContext) => Promise<void>;
  privateCopy: (context: ToolContext) => Promise<void>;
}

export function useToolScreens(tools: ToolState): ToolScreensState {
  const [mergeName, setMergeName] = useState("merged.pdf");
  const [splitMode, setSplitMode] = useState<SplitMode>("each");
  const [pagesPerFile, setPagesPerFile] = useState(2);
  const [rangesText, setRangesText] = useState("");
  const [images, setImages] = useState<readonly string[]>([]);
  const [analysis, setAnalysis] = useState<PdfAnalysis | null>(null);
  const [draggedLine, setDraggedLine] = useState<number | null>(null);
  const { runAction } = tools;

  const typePagesPerFile = useCallback((text: string) => {
    const value = text.trim() === "" ? 1 : Number(text);
    setPagesPerFile(Number.isFinite(value) ? Math.max(1, value) : 1);
  }, []);

  const runMerge = (context: ToolContext) => {
    if (context.outputDir === "" || context.queue.length < 2) return Promise.resolve();
    return runAction(() =>
      mergePdfs({
        paths: context.queue.map((item) => item.path),
        outputDir: context.outputDir,
        filename: mergeName,
        // Merge sends the per-file passwords only, empty ones included.
        passwords: { ...context.filePasswords },
      }),
    );
  };

  const runSplit = (context: ToolContext, invalidRange: string) => {
    const subject = context.queue[0];
    if (context.outputDir === "" || !subject) return Promise.resolve();
    const password = context.passwordFor(subject.path);
    return runAction(async () => {
      const count = await pdfPageCount(subject.path, password);
      const ranges = splitGroups(splitMode, count, pagesPerFile, rangesText);
      if (ranges === null) throw `Error: ${invalidRange}`;
      const written = await splitPdf({ path: subject.path, outputDir: context.outputDir, ranges, password });
      return written[0] ?? context.outputDir;
    });
  };

  const chooseImages = useCallback(async (filterName: string) => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({
        multiple: true,
        filters: [{ name: filterName, extensions: ["jpg", "jpeg", "png"] }],
      });
    } catch (error) {
      console.error("the image dialog failed", error);
      return;
    }
    if (chosen === null) return;
    setImages(Array.isArray(chosen) ? chosen : [chosen]);
  }, []);

  const imagesToPdf = (context: ToolContext) => {
    if (images.length === 0 || context.outputDir === "") return Promise.resolve();
    return runAction(() =>
      convertImagesToPdf({ paths: [...images], outputDir: context.outputDir, filename: "images.pdf" }),
    );
  };

  const exportScans = (context: ToolContext) => {
    const subject = context.queue[0];
    if (!subject || context.outputDir === "") return Promise.resolve();
    return runAction(async () => {
      const written = await exportScannedPdfPages({
        path: subject.path,
        outputDir: context.outputDir,
        password: context.passwordFor(subject.path),
      });
      return written[0] ?? context.outputDir;
    }, afterLastBar);
  };

  const inspect = (context: ToolContext) => {
    const subject = context.queue[0];
    if (!subject) return Promise.resolve();
    return runAction(async () => {
      setAnalysis(await analyzePdf(subject.path, context.passwordFor(subject.path)));
    });
  };

  const privateCopy = (context: ToolContext) => {
    const subject = context.queue[0];
    if (!subject || context.outputDir === "") return Promise.resolve();
    return runAction(() =>
      sanitizePdf({ path: subject.path, outputDir: context.outputDir, password: context.passwordFor(subject.path) }),
    );
  };

  return {
    mergeName,
    setMergeName,
    splitMode,
    setSplitMode,
    pagesPerFile,
    typePagesPerFile,
    rangesText,
    setRangesText,
    images,
    analysis,
    draggedLine,
    setDraggedLine,
    runMerge,
    runSplit,
    chooseImages,
    imagesToPdf,
    exportScans,
    inspect,
    privateCopy,
  };
}
