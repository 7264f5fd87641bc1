// The merge screen's own state, kept between visits: the output name and the line being
// dragged; and the merge of every queued file in queue order.
import { useState } from "react";
import { mergePdfs } from "../../api/client";
import { useOutputFolder, usePasswords, useQueueFiles, useTools } from "../../state/PageState";

export interface MergeState {
  mergeName: string;
  setMergeName: (name: string) => void;
  // The queue index of the line being dragged.
  draggedLine: number | null;
  setDraggedLine: (index: number | null) => void;
  runMerge: () => Promise<void>;
}

export function useMerge(): MergeState {
  const [mergeName, setMergeName] = useState("merged.pdf");
  const [draggedLine, setDraggedLine] = useState<number | null>(null);
  const { files } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { filePasswords } = usePasswords();
  const { runAction } = useTools();

  const runMerge = () => {
    if (outputDir === "" || files.length < 2) return Promise.resolve();
    return runAction(() =>
      mergePdfs({
        paths: files.map((item) => item.path),
        outputDir,
        filename: mergeName,
        // Merge sends the per-file passwords only, empty ones included.
        passwords: { ...filePasswords },
      }),
    );
  };

  return { mergeName, setMergeName, draggedLine, setDraggedLine, runMerge };
}
