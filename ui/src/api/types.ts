// The records that the desktop program's commands take and answer, with their JSON keys.

export type QualityWord = "high" | "balanced" | "smallest";

export interface AdvancedCompressionSettings {
  targetDpi: number;
  jpegQuality: number;
  autoGrayscale: boolean;
  autoBlackWhite: boolean;
}

// One file's result of a batch (or of the target-size command's run).
export interface CompressionResult {
  inputPath: string;
  outputPath: string | null;
  inputBytes: number;
  outputBytes: number | null;
  savedPercent: number | null;
  success: boolean;
  error: string | null;
  imagesProcessed: number;
  targetDpi: number | null;
  strategy: string | null;
  errorCode: string | null;
  durationMs: number;
  imagesSeen: number;
  imagesDownsampled: number;
  usedOriginal: boolean;
}

// The payload of "compression-progress": `result` is null when the file starts.
export interface CompressionProgress {
  index: number;
  total: number;
  inputPath: string;
  result: CompressionResult | null;
}

export interface FolderPdf {
  path: string;
  relativePath: string;
  size: number;
}

export interface PagePreview {
  page: number;
  width: number;
  height: number;
  imageDataUrl: string | null;
}

export interface PdfAnalysis {
  pages: number;
  bytes: number;
  encrypted: boolean;
  images: number;
  annotations: number;
  attachments: number;
  hasJavascript: boolean;
  metadataFields: number;
}

export interface UpdateManifest {
  schema: number;
  version: string;
  platform: string;
  url: string;
  sha256: string;
  bytes: number;
  publishedAt: string;
}

// The payload of "update-download-progress".
export interface UpdateDownloadProgress {
  downloaded: number;
  total: number;
  percent: number;
}
