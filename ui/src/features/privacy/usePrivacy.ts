// The privacy screen: the analysis of the queue's first file, kept until a later inspection
// succeeds (also when the queue changes), and its private copy.
import { useState } from "react";
import { analyzePdf, sanitizePdf } from "../../api/client";
import type { PdfAnalysis } from "../../api/types";
import { useOutputFolder, usePasswords, useQueueFiles, useTools } from "../../state/PageState";

export interface PrivacyState {
  analysis: PdfAnalysis | null;
  inspect: () => Promise<void>;
  privateCopy: () => Promise<void>;
}

export function usePrivacy(): PrivacyState {
  const [analysis, setAnalysis] = useState<PdfAnalysis | null>(null);
  const { files } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { passwordFor } = usePasswords();
  const { runAction } = useTools();

  // The one tool action whose answer goes elsewhere than the result line.
  const inspect = () => {
    const subject = files[0];
    if (!subject) return Promise.resolve();
    return runAction(async () => {
      setAnalysis(await analyzePdf(subject.path, passwordFor(subject.path)));
    });
  };

  const privateCopy = () => {
    const subject = files[0];
    if (!subject || outputDir === "") return Promise.resolve();
    return runAction(() =>
      sanitizePdf({ path: subject.path, outputDir, password: passwordFor(subject.path) }),
    );
  };

  return { analysis, inspect, privateCopy };
}
