import { describe, expect, it } from "vitest";
import { FAILED_TEXT } from "../../lib/queue";
import { translator } from "..";
import { chinese, english } from "../messages";

// The keys that the table begins with, in their order; texts added later follow them. Both
// languages hold the same keys in the same order.
const KEYS = `filesStayLocal tools reducePdfSize localProcessing noUploadsShort eyebrow compressPdfs
subtitle dropHere selectFiles browse noUploads queue queueSummary addMore addFolder retryFailed clear
processing completed saved compressionLevel high balanced smallest outputFolder chooseFolder
compressFiles originalsSafe pdfDocuments chooseOutput failed cancel cancelling language remove
blackWhite grayscale color imageDetails openFile showInFolder openOutput savedBytes duration advanced
targetDpi jpegQuality autoGrayscale autoBlackWhite encryptedPdf invalidPdf alreadyOptimized
wrongPassword pdfPassword passwordOptional preserveEncryption mergePdf splitPdf organizePages
localPdfTool mergeHelp splitHelp organizeHelp addPdf runTool working optionalRange preset custom
emailPreset scanPreset archivePreset preserveStructure invalidPageRange toolError permissionDenied
fileInUse diskFull outOfMemory recoveryTitle recoveryText recoveryReset moveUp moveDown movedTo
needFiles needOutputFolder`.split(/\s+/);

describe("the message table", () => {
  it("holds the same keys in the same order in both languages", () => {
    expect(Object.keys(english).slice(0, KEYS.length)).toEqual(KEYS);
    expect(Object.keys(chinese)).toEqual(Object.keys(english));
  });

  it("gives a failed row without an error text the English text of its message", () => {
    expect(FAILED_TEXT).toBe(english.failed);
  });

  it("has a text or a function of the same kind for every key in both languages", () => {
    for (const key of Object.keys(english)) {
      const en = english[key as keyof typeof english];
      const zh = chinese[key as keyof typeof chinese];
      expect(typeof zh, key).toBe(typeof en);
      if (typeof en === "string") expect(en.length, key).toBeGreaterThan(0);
    }
  });

  it.each([
    ["queueSummary(1, 2.0 MB)", english.queueSummary(1, "2.0 MB"), "1 file · 2.0 MB"],
    ["queueSummary(0, 0 B)", english.queueSummary(0, "0 B"), "0 files · 0 B"],
    ["queueSummary(3, 2.4 MB)", english.queueSummary(3, "2.4 MB"), "3 files · 2.4 MB"],
    ["zh queueSummary(1, 2.0 MB)", chinese.queueSummary(1, "2.0 MB"), "1 个文件 · 2.0 MB"],
    ["completed(1)", english.completed(1), "1 file completed"],
    ["completed(0)", english.completed(0), "0 files completed"],
    ["completed(3)", english.completed(3), "3 files completed"],
    ["zh completed(3)", chinese.completed(3), "3 个文件已完成"],
    ["saved(58)", english.saved("58"), "58% saved"],
    ["zh saved(58)", chinese.saved("58"), "节省 58%"],
    ["compressFiles(0)", english.compressFiles(0), "Start compressing"],
    ["compressFiles(1)", english.compressFiles(1), "Compress 1 file"],
    ["compressFiles(2)", english.compressFiles(2), "Compress 2 files"],
    ["zh compressFiles(0)", chinese.compressFiles(0), "开始压缩"],
    ["zh compressFiles(2)", chinese.compressFiles(2), "压缩 2 个文件"],
    [
      "imageDetails(1, 150, Color)",
      english.imageDetails(1, 150, english.color),
      "1 images · 150 DPI · Color",
    ],
    [
      "zh imageDetails(12, 160)",
      chinese.imageDetails(12, 160, chinese.color),
      "12 张图片 · 160 DPI · 彩色压缩",
    ],
    ["savedBytes(2.3 MB)", english.savedBytes("2.3 MB"), "2.3 MB saved"],
    ["zh savedBytes(2.3 MB)", chinese.savedBytes("2.3 MB"), "节省 2.3 MB"],
    ["duration(2.5)", english.duration("2.5"), "2.5s"],
    ["zh duration(2.5)", chinese.duration("2.5"), "用时 2.5 秒"],
    ["moveUp(b.pdf)", english.moveUp("b.pdf"), "Move b.pdf up"],
    ["zh moveDown(b.pdf)", chinese.moveDown("b.pdf"), "将 b.pdf 下移"],
    ["movedTo(b.pdf, 1, 3)", english.movedTo("b.pdf", 1, 3), "b.pdf moved to position 1 of 3"],
    ["zh movedTo(b.pdf, 1, 3)", chinese.movedTo("b.pdf", 1, 3), "b.pdf 已移到第 1 位，共 3 个"],
  ])("%s", (_, text, expected) => {
    expect(text).toBe(expected);
  });

  it.each([
    // The separator is a middle dot with a blank on each side; the ellipsis is one character.
    ["eyebrow", english.eyebrow, "Fast · Private · Local"],
    ["cancelling", english.cancelling, "Cancelling\u2026"],
    ["working", english.working, "Working\u2026"],
    ["zh cancelling", chinese.cancelling, "正在取消\u2026"],
    ["zh working", chinese.working, "处理中\u2026"],
    ["zh optionalRange", chinese.optionalRange, "1-3;4-6\uff08可选\uff09"],
    ["zh splitHelp", chinese.splitHelp, "留空则每页生成一个 PDF\uff1b也可输入 1-3;4-6\u3002"],
    [
      "zh organizeHelp",
      chinese.organizeHelp,
      "输入新页序\uff0c例如 3,1,2,5-8\uff1b未填写的页面会被删除\u3002",
    ],
  ])("%s uses the exact characters", (_, text, expected) => {
    expect(text).toBe(expected);
  });

  it.each([
    ["compressPdfs", "Make PDFs lighter", "让 PDF 轻一点"],
    ["high", "Crisp", "清晰"],
    ["balanced", "Balanced", "均衡"],
    ["smallest", "Smallest", "最小"],
    ["blackWhite", "B&W enhanced", "黑白增强"],
    ["grayscale", "Grayscale", "灰度优化"],
    ["color", "Color", "彩色压缩"],
    ["alreadyOptimized", "Already optimized; original quality kept", "已经是最佳大小，保留原始质量"],
    ["failed", "Processing failed", "处理失败"],
    ["encryptedPdf", "This PDF is encrypted. Enter its password.", "PDF 已加密，请输入密码。"],
    ["wrongPassword", "The PDF password is incorrect.", "PDF 密码不正确。"],
    ["invalidPdf", "The file is damaged or is not a valid PDF.", "文件损坏或不是有效的 PDF。"],
    [
      "permissionDenied",
      "No write permission. Choose another output folder.",
      "没有写入权限，请更换输出目录。",
    ],
    ["fileInUse", "The file is in use. Close it and retry.", "文件正在被其他程序占用，请关闭后重试。"],
    [
      "diskFull",
      "Not enough disk space. Free space or choose another folder.",
      "磁盘空间不足，请清理空间或更换输出目录。",
    ],
    ["outOfMemory", "Not enough memory. Retry with fewer files.", "内存不足，请减少批量文件数量后重试。"],
    ["toolError", "Processing failed", "处理失败"],
    ["invalidPageRange", "Invalid page range", "页码范围格式不正确"],
    ["pdfDocuments", "PDF documents", "PDF 文档"],
    ["chooseOutput", "Choose output folder", "选择输出文件夹"],
    ["chooseFolder", "Choose output folder", "选择输出文件夹"],
    ["localPdfTool", "100% LOCAL PDF TOOL", "100% 本地 PDF 工具"],
    ["mergeHelp", "Files are merged in queue order.", "文件将按照队列中的顺序合并。"],
    [
      "splitHelp",
      "Blank creates one PDF per page. Or enter 1-3;4-6.",
      "留空则每页生成一个 PDF；也可输入 1-3;4-6。",
    ],
    ["optionalRange", "1-3;4-6 (optional)", "1-3;4-6（可选）"],
  ] as const)("%s reads as given in both languages", (key, en, zh) => {
    expect(english[key]).toBe(en);
    expect(chinese[key]).toBe(zh);
  });
});

describe("texts with values and texts that differ between the languages", () => {
  const en = translator("en");
  const zh = translator("zh-CN");
  it.each([
    [en("windowTitle"), "Tarnwick · PDF Processing"],
    [zh("windowTitle"), "Tarnwick · PDF 处理"],
    [en("railVersion", "1.0.0-rc.15"), "Version 1.0.0-rc.15"],
    [zh("railVersion", "1.0.0-rc.15"), "版本 1.0.0-rc.15"],
    [en("footerVersion", ""), "Tarnwick "],
    [en("imagesToPdfEntry"), "Images to PDF"],
    [zh("imagesToPdfEntry"), "图片转 PDF"],
    [zh("imagesToPdf"), "图片生成 PDF"],
    [
      en("aboutText", "1.0"),
      "Version 1.0 · PDFs are processed locally. No uploads, ads, or automatic telemetry.",
    ],
    [zh("aboutText", "1.0"), "版本 1.0 · PDF 始终在本机处理，不上传文件，不包含广告或自动遥测。"],
    [en("historySucceeded", 1, 2), "1/2 succeeded"],
    [zh("historySucceeded", 1, 2), "1/2 成功"],
    [en("newVersion", "1.0.0", "2 KB"), "Version 1.0.0 · 2 KB"],
    [zh("newVersion", "1.0.0", "2 KB"), "新版本 1.0.0 · 2 KB"],
    [en("downloading", 37), "Downloading 37%"],
    [zh("updateAvailable", "1.0.0"), "发现新版本 1.0.0"],
    [zh("updateCheckFailed", "x"), "检查更新失败\uff1ax"],
    [en("downloadVerified"), "Download verified. Starting installer\u2026"],
    [zh("updateDownloadFailed", "x"), "更新下载失败\uff1ax"],
    [en("runningLine", 1, 2, 3) + en("waitingForStage"), "Processed 1/2 · 3s · Waiting for current stage"],
    [zh("runningLine", 1, 2, 3) + zh("waitingForStage"), "已处理 1/2 · 3 秒 · 等待当前处理阶段结束"],
    [zh("compareBeforeAfter"), zh("comparisonTitle")],
    [zh("targetSize"), "目标大小\uff08MB\uff09"],
    [en("pagesKept", 4, 5), "4/5 pages kept"],
    [zh("pagesKept", 4, 5), "保留 4/5 页"],
    [zh("pageCaption", 2, 270), "第 2 页 · 270°"],
    [zh("pagePreview", 2), "第 2 页预览"],
    [zh("comparisonPage", 3), "第 3 页"],
    [zh("watermarkText"), "英文水印文字"],
    [zh("analysisMetadata", 3), "3 项元数据"],
    [zh("analysisAttachments", 0), "0 个附件入口"],
    [en("dpiValue", 160), "160 DPI"],
  ])("%j reads %j", (text, expected) => {
    expect(text).toBe(expected);
  });
});

describe("picking a text", () => {
  it("takes the Chinese table exactly for zh-CN", () => {
    expect(translator("zh-CN")("tools")).toBe("工具");
    expect(translator("en")("tools")).toBe("Tools");
    expect(translator("zh-CN")("compressFiles", 2)).toBe("压缩 2 个文件");
  });
});
