// Two features beside the batch: compressing the queue's first file to a typed size, and the
// before/after comparison of a compressed row.
import { useCallback, useRef, useState } from "react";
import { compressPdfToTarget, openResult, pdfPagePreviews } from "../../api/client";
import { afterLastBar, reasonText } from "../../api/errorText";
import { elementAt } from "../../lib/blockList";
import type { QueueItem } from "../../lib/queue";
import { useNotice, useOutputFolder, usePasswords, useQueue, useTools } from "../../state/PageState";
import { hasTarget, targetSize } from "./targetSize";

export interface Comparison {
  name: string;
  // One picture per page in page order, null for a page without one.
  before: (string | null)[];
  after: (string | null)[];
  // The element that had the focus when the first comparison of an open dialog was asked for
  // (its compare button); the focus goes back there when the dialog closes.
  opener: HTMLElement | null;
}

export interface TargetCompareState {
  targetText: string;
  setTargetText: (text: string) => void;
  // The typed size counts as a target (neither empty, 0 nor unreadable).
  hasTarget: boolean;
  compressToTarget: () => Promise<void>;
  comparison: Comparison | null;
  // Asks for the comparison of a row; a second request for the same previews while the first
  // is being made is ignored.
  compare: (item: QueueItem) => Promise<void>;
  closeComparison: () => void;
}

export const COMPARED_PAGES = 8;

interface Options {
  preserveEncryption: boolean;
  // Holds the batch's running flag while the work runs; false when it was already on.
  holdRunning: (work: () => Promise<void>) => Promise<boolean>;
}

export function useTargetCompare({ preserveEncryption, holdRunning }: Options): TargetCompareState {
  const [targetText, setTargetText] = useState("");
  const [comparison, setComparison] = useState<Comparison | null>(null);
  // The rows (input and output path) whose previews are being made.
  const making = useRef(new Set<string>());
  const { queue } = useQueue();
  const { outputDir } = useOutputFolder();
  const { passwordFor } = usePasswords();
  const { setResult } = useTools();
  const notice = useNotice();
  const size = targetSize(targetText);
  // Stable, so that the open dialog does not take its focus back on every render.
  const closeComparison = useCallback(() => setComparison(null), []);

  const compressToTarget = async () => {
    const subject = queue.length > 0 ? elementAt(queue, 0) : undefined;
    if (!subject || outputDir === "" || !hasTarget(size)) return;
    await holdRunning(async () => {
      setResult("");
      try {
        const output = await compressPdfToTarget({
          path: subject.path,
          outputDir,
          targetMb: size,
          password: passwordFor(subject.path),
          preserveEncryption,
        });
        setResult(output);
        await openResult(output, true);
      } catch (reason) {
        notice.show(afterLastBar(reasonText(reason)));
      }
    });
  };

  const compare = async (item: QueueItem) => {
    const output = item.outputPath;
    if (output === undefined) return;
    const key = JSON.stringify([item.path, output]);
    if (making.current.has(key)) return;
    making.current.add(key);
    // A comparison asked for while the dialog is open replaces it but keeps its opener.
    const opener =
      comparison?.opener ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
    notice.say("generatingComparison");
    const inputPassword = passwordFor(item.path);
    try {
      // Both sent at once; the backend answers them one after the other.
      const [before, after] = await Promise.all([
        pdfPagePreviews(item.path, inputPassword, COMPARED_PAGES),
        pdfPagePreviews(output, preserveEncryption ? inputPassword : null, COMPARED_PAGES),
      ]);
      setComparison({
        name: item.name,
        before: before.map((preview) => preview.imageDataUrl),
        after: after.map((preview) => preview.imageDataUrl),
        opener,
      });
      notice.clear();
    } catch (reason) {
      notice.show(reasonText(reason));
    } finally {
      making.current.delete(key);
    }
  };

  return {
    targetText,
    setTargetText,
    hasTarget: hasTarget(size),
    compressToTarget,
    comparison,
    compare,
    closeComparison,
  };
}
