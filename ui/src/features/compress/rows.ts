// What a queue row and the batch lines say, built from the row's data and the message table.
import type { MessageKey, Translate } from "../../i18n";
import { formatBytes, savedPercent } from "../../lib/format";
import type { QueueItem } from "../../lib/queue";

// Backend codes that have a message of their own; any other code shows the row's error text.
const ERROR_MESSAGES = {
  encrypted_pdf: "encryptedPdf",
  wrong_password: "wrongPassword",
  invalid_pdf: "invalidPdf",
  permission_denied: "permissionDenied",
  file_in_use: "fileInUse",
  disk_full: "diskFull",
  out_of_memory: "outOfMemory",
} as const satisfies Record<string, MessageKey>;

export function rowErrorText(item: Pick<QueueItem, "error" | "errorCode">, t: Translate): string {
  const code = item.errorCode;
  if (code !== undefined && Object.hasOwn(ERROR_MESSAGES, code)) {
    return t(ERROR_MESSAGES[code as keyof typeof ERROR_MESSAGES]);
  }
  return item.error ?? "";
}

export function strategyText(strategy: string | undefined, t: Translate): string {
  if (strategy === "black-white") return t("blackWhite");
  if (strategy === "grayscale") return t("grayscale");
  return t("color");
}

// The grey line under a row's name: its size, then what the batch did with it.
export function detailLine(item: QueueItem, t: Translate): string {
  const parts = [formatBytes(item.size)];
  if (item.status === "done" && (item.imagesProcessed ?? 0) > 0) {
    parts.push(
      t("imageDetails", item.imagesProcessed ?? 0, item.targetDpi ?? 0, strategyText(item.strategy, t)),
    );
  }
  if (item.error !== undefined) parts.push(rowErrorText(item, t));
  if (item.usedOriginal === true) parts.push(t("alreadyOptimized"));
  return parts.join(" · ");
}

// The green pill of a row with an output: "−58%" with the minus sign U+2212; null without one.
export function savedPill(item: Pick<QueueItem, "size" | "outputBytes">): string | null {
  if (item.outputBytes === undefined || !(item.size > 0)) return null;
  return `\u2212${savedPercent(item.size, item.outputBytes)}%`;
}
