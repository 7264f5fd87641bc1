// The split screen's own fields, kept between visits, and the split of the queue's first file.
import { useCallback, useState } from "react";
import { pdfPageCount, splitPdf } from "../../api/client";
import { useT } from "../../i18n";
import { useOutputFolder, usePasswords, useQueueFiles, useTools } from "../../state/PageState";
import { splitGroups, type SplitMode } from "./pageList";

export interface SplitState {
  splitMode: SplitMode;
  setSplitMode: (mode: SplitMode) => void;
  pagesPerFile: number;
  // The Pages per file field's text: at least 1, an empty field giving 1.
  typePagesPerFile: (text: string) => void;
  rangesText: string;
  setRangesText: (text: string) => void;
  runSplit: () => Promise<void>;
}

export function useSplit(): SplitState {
  const [splitMode, setSplitMode] = useState<SplitMode>("each");
  const [pagesPerFile, setPagesPerFile] = useState(2);
  const [rangesText, setRangesText] = useState("");
  const t = useT();
  const { files } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { passwordFor } = usePasswords();
  const { runAction } = useTools();

  const typePagesPerFile = useCallback((text: string) => {
    const value = text.trim() === "" ? 1 : Number(text);
    setPagesPerFile(Number.isFinite(value) ? Math.max(1, value) : 1);
  }, []);

  const runSplit = () => {
    const subject = files[0];
    if (outputDir === "" || !subject) return Promise.resolve();
    const password = passwordFor(subject.path);
    // The page-list error reads as the text form of an error, in the language of the click.
    const invalidRange = `Error: ${t("invalidPageRange")}`;
    return runAction(async () => {
      const count = await pdfPageCount(subject.path, password);
      const ranges = splitGroups(splitMode, count, pagesPerFile, rangesText);
      if (ranges === null) throw invalidRange;
      const written = await splitPdf({ path: subject.path, outputDir, ranges, password });
      return written[0] ?? outputDir;
    });
  };

  return { splitMode, setSplitMode, pagesPerFile, typePagesPerFile, rangesText, setRangesText, runSplit };
}
