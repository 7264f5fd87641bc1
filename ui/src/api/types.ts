// The backend's records as the page receives them (JSON, camelCase keys).

export type QualityWord = "high" | "balanced" | "smallest";

export interface AdvancedCompressionSettings {
  targetDpi: number;
  jpegQuality: number;
  autoGrayscale: boolean;
  autoBlackWhite: boolean;
}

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
