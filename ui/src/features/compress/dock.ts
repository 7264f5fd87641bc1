// What the dock's main button needs before it can start a batch.
import type { Translate } from "../../i18n";

// Why a batch cannot start, one text per missing thing in the order a person sees them on the
// screen (the queue above, the output folder in the dock); empty when it can start.
export function compressBlockers(t: Translate, queueLength: number, outputDir: string): string[] {
  const reasons: string[] = [];
  if (queueLength === 0) reasons.push(t("needFiles"));
  if (outputDir === "") reasons.push(t("needOutputFolder"));
  return reasons;
}
