// The message table: every screen text that is looked up by key, in English and Simplified
// Chinese. Both tables hold the same keys in the same order. Numbers arrive already rounded;
// the functions only place them.

export interface Messages {
  filesStayLocal: string;
  tools: string;
  reducePdfSize: string;
  localProcessing: string;
  noUploadsShort: string;
  eyebrow: string;
  compressPdfs: string;
  subtitle: string;
  dropHere: string;
  selectFiles: string;
  browse: string;
  noUploads: string;
  queue: string;
  queueSummary: (n: number, size: string) => string;
  addMore: string;
  addFolder: string;
  retryFailed: string;
  clear: string;
  processing: string;
  completed: (n: number) => string;
  saved: (p: string) => string;
  compressionLevel: string;
  high: string;
  balanced: string;
  smallest: string;
  outputFolder: string;
  chooseFolder: string;
  compressFiles: (n: number) => string;
  originalsSafe: string;
  pdfDocuments: string;
  chooseOutput: string;
  failed: string;
  cancel: string;
  cancelling: string;
  language: string;
  remove: string;
  blackWhite: string;
  grayscale: string;
  color: string;
  imageDetails: (n: number, dpi: number | string, label: string) => string;
  openFile: string;
  showInFolder: string;
  openOutput: string;
  savedBytes: (size: string) => string;
  duration: (t: string) => string;
  advanced: string;
  targetDpi: string;
  jpegQuality: string;
  autoGrayscale: string;
  autoBlackWhite: string;
  encryptedPdf: string;
  invalidPdf: string;
  alreadyOptimized: string;
  wrongPassword: string;
  pdfPassword: string;
  passwordOptional: string;
  preserveEncryption: string;
  mergePdf: string;
  splitPdf: string;
  organizePages: string;
  localPdfTool: string;
  mergeHelp: string;
  splitHelp: string;
  organizeHelp: string;
  addPdf: string;
  runTool: string;
  working: string;
  optionalRange: string;
  preset: string;
  custom: string;
  emailPreset: string;
  scanPreset: string;
  archivePreset: string;
  preserveStructure: string;
  invalidPageRange: string;
  toolError: string;
  permissionDenied: string;
  fileInUse: string;
  diskFull: string;
  outOfMemory: string;
  recoveryTitle: string;
  recoveryText: string;
  recoveryReset: string;
  moveUp: (name: string) => string;
  moveDown: (name: string) => string;
  movedTo: (name: string, position: number, total: number) => string;
  needFiles: string;
  needOutputFolder: string;
}

export type MessageKey = keyof Messages;

// "file" exactly for 1; 0 and every other number take "files".
const files = (n: number) => (n === 1 ? "file" : "files");

export const english: Messages = {
  filesStayLocal: "Files stay on this device",
  tools: "Tools",
  reducePdfSize: "Reduce PDF file size",
  localProcessing: "Local processing",
  noUploadsShort: "No uploads. No cloud.",
  eyebrow: "Fast · Private · Local",
  compressPdfs: "Make PDFs lighter",
  subtitle: "Compress scans and large PDFs in batches. No uploads. Originals stay untouched.",
  dropHere: "Drop your PDFs here",
  selectFiles: "Select multiple files at once",
  browse: "Choose PDFs",
  noUploads: "100% local processing. Your files never leave this device.",
  queue: "Processing queue",
  queueSummary: (n, size) => `${n} ${files(n)} · ${size}`,
  addMore: "Add more",
  addFolder: "Add folder",
  retryFailed: "Retry failed",
  clear: "Clear",
  processing: "Processing",
  completed: (n) => `${n} ${files(n)} completed`,
  saved: (p) => `${p}% saved`,
  compressionLevel: "Compression",
  high: "Crisp",
  balanced: "Balanced",
  smallest: "Smallest",
  outputFolder: "Save to",
  chooseFolder: "Choose output folder",
  compressFiles: (n) => (n === 0 ? "Start compressing" : `Compress ${n} ${files(n)}`),
  originalsSafe: "Your original files are never changed",
  pdfDocuments: "PDF documents",
  chooseOutput: "Choose output folder",
  failed: "Processing failed",
  cancel: "Cancel processing",
  cancelling: "Cancelling…",
  language: "Language",
  remove: "Remove file",
  blackWhite: "B&W enhanced",
  grayscale: "Grayscale",
  color: "Color",
  imageDetails: (n, dpi, label) => `${n} images · ${dpi} DPI · ${label}`,
  openFile: "Open file",
  showInFolder: "Show in folder",
  openOutput: "Open output",
  savedBytes: (size) => `${size} saved`,
  duration: (t) => `${t}s`,
  advanced: "Advanced",
  targetDpi: "Target resolution",
  jpegQuality: "JPEG quality",
  autoGrayscale: "Auto grayscale",
  autoBlackWhite: "Auto B&W enhancement",
  encryptedPdf: "This PDF is encrypted. Enter its password.",
  invalidPdf: "The file is damaged or is not a valid PDF.",
  alreadyOptimized: "Already optimized; original quality kept",
  wrongPassword: "The PDF password is incorrect.",
  pdfPassword: "PDF password",
  passwordOptional: "Only needed for encrypted files",
  preserveEncryption: "Keep output encrypted",
  mergePdf: "Merge PDF",
  splitPdf: "Split PDF",
  organizePages: "Organize pages",
  localPdfTool: "100% LOCAL PDF TOOL",
  mergeHelp: "Files are merged in queue order.",
  splitHelp: "Blank creates one PDF per page. Or enter 1-3;4-6.",
  organizeHelp: "Set a new order such as 3,1,2,5-8. Omitted pages are deleted.",
  addPdf: "Add PDF",
  runTool: "Run tool",
  working: "Working…",
  optionalRange: "1-3;4-6 (optional)",
  preset: "Preset",
  custom: "Custom",
  emailPreset: "Email / smallest",
  scanPreset: "Scanned document",
  archivePreset: "High-quality archive",
  preserveStructure: "Preserve folder structure",
  invalidPageRange: "Invalid page range",
  toolError: "Processing failed",
  permissionDenied: "No write permission. Choose another output folder.",
  fileInUse: "The file is in use. Close it and retry.",
  diskFull: "Not enough disk space. Free space or choose another folder.",
  outOfMemory: "Not enough memory. Retry with fewer files.",
  recoveryTitle: "Something went wrong",
  recoveryText:
    "The page hit an error and cannot show this screen. Saved settings or history in an unexpected form can cause this. Your files are not affected.",
  recoveryReset: "Reset settings and history, then reload",
  moveUp: (name) => `Move ${name} up`,
  moveDown: (name) => `Move ${name} down`,
  movedTo: (name, position, total) => `${name} moved to position ${position} of ${total}`,
  needFiles: "Add PDF files first",
  needOutputFolder: "Choose an output folder first",
};

export const chinese: Messages = {
  filesStayLocal: "文件始终保存在本机",
  tools: "工具",
  reducePdfSize: "减小 PDF 文件体积",
  localProcessing: "本地处理",
  noUploadsShort: "不上传，不联网。",
  eyebrow: "快速 · 私密 · 本地",
  compressPdfs: "让 PDF 轻一点",
  subtitle: "批量压缩扫描件和大型 PDF。无需上传，原文件保持不变。",
  dropHere: "将 PDF 拖放到这里",
  selectFiles: "可一次选择多个文件",
  browse: "选择 PDF",
  noUploads: "100% 本地处理，文件不会离开这台设备。",
  queue: "处理队列",
  queueSummary: (n, size) => `${n} 个文件 · ${size}`,
  addMore: "继续添加",
  addFolder: "添加文件夹",
  retryFailed: "重试失败项",
  clear: "清空",
  processing: "处理中",
  completed: (n) => `${n} 个文件已完成`,
  saved: (p) => `节省 ${p}%`,
  compressionLevel: "压缩强度",
  high: "清晰",
  balanced: "均衡",
  smallest: "最小",
  outputFolder: "保存到",
  chooseFolder: "选择输出文件夹",
  compressFiles: (n) => (n === 0 ? "开始压缩" : `压缩 ${n} 个文件`),
  originalsSafe: "原始文件永远不会被修改",
  pdfDocuments: "PDF 文档",
  chooseOutput: "选择输出文件夹",
  failed: "处理失败",
  cancel: "取消处理",
  cancelling: "正在取消…",
  language: "语言",
  remove: "移除文件",
  blackWhite: "黑白增强",
  grayscale: "灰度优化",
  color: "彩色压缩",
  imageDetails: (n, dpi, label) => `${n} 张图片 · ${dpi} DPI · ${label}`,
  openFile: "打开文件",
  showInFolder: "在文件夹中显示",
  openOutput: "打开输出文件夹",
  savedBytes: (size) => `节省 ${size}`,
  duration: (t) => `用时 ${t} 秒`,
  advanced: "高级设置",
  targetDpi: "目标分辨率",
  jpegQuality: "JPEG 质量",
  autoGrayscale: "自动灰度",
  autoBlackWhite: "自动黑白增强",
  encryptedPdf: "PDF 已加密，请输入密码。",
  invalidPdf: "文件损坏或不是有效的 PDF。",
  alreadyOptimized: "已经是最佳大小，保留原始质量",
  wrongPassword: "PDF 密码不正确。",
  pdfPassword: "PDF 密码",
  passwordOptional: "仅加密文件需要",
  preserveEncryption: "输出保持加密",
  mergePdf: "合并 PDF",
  splitPdf: "拆分 PDF",
  organizePages: "整理页面",
  localPdfTool: "100% 本地 PDF 工具",
  mergeHelp: "文件将按照队列中的顺序合并。",
  splitHelp: "留空则每页生成一个 PDF；也可输入 1-3;4-6。",
  organizeHelp: "输入新页序，例如 3,1,2,5-8；未填写的页面会被删除。",
  addPdf: "添加 PDF",
  runTool: "运行工具",
  working: "处理中…",
  optionalRange: "1-3;4-6（可选）",
  preset: "预设",
  custom: "自定义",
  emailPreset: "邮件 / 最小",
  scanPreset: "扫描文档",
  archivePreset: "高质量归档",
  preserveStructure: "保留文件夹结构",
  invalidPageRange: "页码范围格式不正确",
  toolError: "处理失败",
  permissionDenied: "没有写入权限，请更换输出目录。",
  fileInUse: "文件正在被其他程序占用，请关闭后重试。",
  diskFull: "磁盘空间不足，请清理空间或更换输出目录。",
  outOfMemory: "内存不足，请减少批量文件数量后重试。",
  recoveryTitle: "页面出错了",
  recoveryText: "页面遇到错误，无法显示当前界面。已保存的设置或处理记录格式异常可能导致此问题。您的文件不受影响。",
  recoveryReset: "重置设置和处理记录并重新加载",
  moveUp: (name) => `将 ${name} 上移`,
  moveDown: (name) => `将 ${name} 下移`,
  movedTo: (name, position, total) => `${name} 已移到第 ${position} 位，共 ${total} 个`,
  needFiles: "请先添加 PDF 文件",
  needOutputFolder: "请先选择输出文件夹",
};
