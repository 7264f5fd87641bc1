import { describe, expect, it } from "vitest";
import { translator } from "../../../i18n";
import type { QueueItem } from "../../../lib/queue";
import { detailLine, rowErrorText, savedPill } from "../rows";

const en = translator("en");
const zh = translator("zh-CN");
const row = (fields: Partial<QueueItem>): QueueItem => ({
  path: "/x/a.pdf",
  name: "a.pdf",
  size: 2_097_152,
  status: "ready",
  ...fields,
});

describe("detailLine", () => {
  it.each([
    ["a ready row: its size", row({}), "2.0 MB"],
    ["a row of unknown size", row({ size: 0 }), "0 B"],
    [
      "a done row with images",
      row({ status: "done", imagesProcessed: 12, targetDpi: 160, strategy: "colour" }),
      "2.0 MB · 12 images · 160 DPI · Color",
    ],
    [
      "one image keeps the plural",
      row({ status: "done", imagesProcessed: 1, targetDpi: 150, strategy: "grayscale" }),
      "2.0 MB · 1 images · 150 DPI · Grayscale",
    ],
    [
      "no resolution reads 0",
      row({ status: "done", imagesProcessed: 2, strategy: "black-white" }),
      "2.0 MB · 2 images · 0 DPI · B&W enhanced",
    ],
    [
      "a done row without re-encoded images",
      row({ status: "done", imagesProcessed: 0, targetDpi: 160 }),
      "2.0 MB",
    ],
    [
      "image counts only for a done row",
      row({ status: "processing", imagesProcessed: 3, targetDpi: 160 }),
      "2.0 MB",
    ],
    [
      "a kept original",
      row({ status: "done", imagesProcessed: 0, usedOriginal: true }),
      "2.0 MB · Already optimized; original quality kept",
    ],
    [
      "an encrypted file",
      row({ status: "error", error: "encrypted_pdf|Password required", errorCode: "encrypted_pdf" }),
      "2.0 MB · This PDF is encrypted. Enter its password.",
    ],
    [
      "a code without a message shows the backend text",
      row({ status: "error", error: "Compression cancelled", errorCode: "processing_error" }),
      "2.0 MB · Compression cancelled",
    ],
  ])("%s", (_, item, text) => {
    expect(detailLine(item, en)).toBe(text);
  });

  it("follows the language, also for a row error", () => {
    const item = row({ status: "done", imagesProcessed: 3, targetDpi: 110, strategy: "grayscale" });
    expect(detailLine(item, zh)).toBe("2.0 MB · 3 张图片 · 110 DPI · 灰度优化");
    expect(detailLine(row({ status: "error", error: "x", errorCode: "disk_full" }), zh)).toBe(
      "2.0 MB · 磁盘空间不足，请清理空间或更换输出目录。",
    );
  });
});

describe("rowErrorText", () => {
  it.each([
    ["encrypted_pdf", "This PDF is encrypted. Enter its password."],
    ["wrong_password", "The PDF password is incorrect."],
    ["invalid_pdf", "The file is damaged or is not a valid PDF."],
    ["permission_denied", "No write permission. Choose another output folder."],
    ["file_in_use", "The file is in use. Close it and retry."],
    ["disk_full", "Not enough disk space. Free space or choose another folder."],
    ["out_of_memory", "Not enough memory. Retry with fewer files."],
    ["cancelled", "raw text"],
    ["toString", "raw text"],
    [undefined, "raw text"],
  ])("code %s", (errorCode, text) => {
    expect(rowErrorText({ error: "raw text", errorCode }, en)).toBe(text);
  });

  it("keeps the English failure text in Chinese", () => {
    expect(rowErrorText({ error: "Processing failed" }, zh)).toBe("Processing failed");
  });
});

describe("savedPill", () => {
  it.each([
    [1000, 420, "\u221258%"],
    [1000, 425, "\u221258%"],
    [1000, 1200, "\u22120%"],
    [1000, 0, "\u2212100%"],
    [0, 10, null],
    [1000, undefined, null],
  ])("%d → %s", (size, outputBytes, pill) => {
    expect(savedPill({ size, outputBytes })).toBe(pill);
  });
});
