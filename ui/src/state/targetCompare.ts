// Two features beside the batch: compressing the queue's first file to a typed size, and the
// before/after comparison of a compressed row.
import { useCallback, useRef, useState } from "react";
import { compressPdfToTarget, openResult, pdfPagePreviews } from "../api/client";
import type { QueueItem } from "../logic/queue";
import { afterLastBar, hasTarget, reasonText, targetSize } from "../logic/toolResult";

export interface TargetContext {
  queue: readonly QueueItem[];
  outputDir: string;
  passwordFor: (path: string) => string | null;
  preserveEncryption: boolean;
  // Holds the batch's running flag while the work runs; false when it was already on.
  holdRunning: (work: () => Promise<void>) => Promise<boolean>;
  setResult: (text: string) => void;
  setNotice: (text: string) => void;
}

export interface Comparison {
  name: string;
  // One picture per page in page order, null for a page without one.
  before: (string | null)[];
  after: (string | null)[];
}

export interface CompareContext {
  passwordFor: (path: string) => string | null;
  preserveEncryption: boolean;
  setNotice: (text: string) => void;
  // The notice shown while the previews are made, in the page language.
  generatingText: string;
}

export interface TargetCompareState {
  targetText: string;
  setTargetText: (text: string) => void;
  // The typed size counts as a target (neither empty, 0 nor unreadable).
  hasTarget: boolean;
  compressToTarget: (context: TargetContext) => Promise<void>;
  comparison: Comparison | null;
  // The element that had the focus when the shown comparison was asked for (its compare button).
  comparisonOpener: HTMLElement | null;
  // Asks for the comparison of a row; a second request for the same previews while the first
  // is being made is ignored.
  compare: (item: QueueItem, context: CompareContext) => Promise<void>;
  closeComparison: () => void;
}

export const COMPARED_PAGES = 8;

export function useTargetCompare(): TargetCompareState {
  const [targetText, setTargetText] = useState("");
  const [comparison, setComparison] = useState<Comparison | null>(null);
  const [comparisonOpener, setComparisonOpener] = useState<HTMLElement | null>(null);
  // Whether the dialog is open: a comparison asked for meanwhile replaces it but keeps its opener.
  const shown = useRef(false);
  // The rows (input and output path) whose previews are being made.
  const making = useRef(new Set<string>());
  const size = targetSize(targetText);

  const compressToTarget = async (context: TargetContext) => {
    const subject = context.queue[0];
    if (!subject || context.outputDir === "" || !hasTarget(size)) return;
    await context.holdRunning(async () => {
      context.setResult("");
      try {
        const output = await compressPdfToTarget({
          path: subject.path,
          outputDir: context.outputDir,
          targetMb: size,
          password: context.passwordFor(subject.path),
          preserveEncryption: context.preserveEncryption,
        });
        context.setResult(output);
        await openResult(output, true);
      } catch (reason) {
        context.setNotice(afterLastBar(reasonText(reason)));
      }
    });
  };

  const compare = useCallback(async (item: QueueItem, context: CompareContext) => {
    const output = item.outputPath;
    if (output === undefined) return;
    const key = JSON.stringify([item.path, output]);
    if (making.current.has(key)) return;
    making.current.add(key);
    const replacing = shown.current;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    context.setNotice(context.generatingText);
    const inputPassword = context.passwordFor(item.path);
    try {
      // Both sent at once; the backend answers them one after the other.
      const [before, after] = await Promise.all([
        pdfPagePreviews(item.path, inputPassword, COMPARED_PAGES),
        pdfPagePreviews(output, context.preserveEncryption ? inputPassword : null, COMPARED_PAGES),
      ]);
      if (!replacing) setComparisonOpener(opener);
      shown.current = true;
      setComparison({
        name: item.name,
        before: before.map((preview) => preview.imageDataUrl),
        after: after.map((preview) => preview.imageDataUrl),
      });
      context.setNotice("");
    } catch (reason) {
      context.setNotice(reasonText(reason));
    } finally {
      making.current.delete(key);
    }
  }, []);

  const closeComparison = useCallback(() => {
    shown.current = false;
    setComparison(null);
  }, []);

  return {
    targetText,
    setTargetText,
    hasTarget: hasTarget(size),
    compressToTarget,
    comparison,
    comparisonOpener,
    compare,
    closeComparison,
  };
}
