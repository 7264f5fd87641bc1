// The desktop program's commands, one typed function each. Every call goes through the shell's
// transport; a failed command rejects with its error text (a string), exactly as the program
// wrote it, code and bar included ("invalid_pdf|...").
import { invoke, listen, listenGroups, type UnlistenFn } from "./shell";
import type {
  AdvancedCompressionSettings,
  CompressionProgress,
  CompressionResult,
  FolderPdf,
  PagePreview,
  PdfAnalysis,
  UpdateDownloadProgress,
  UpdateManifest,
} from "./types";

// Optional arguments travel as null, which the program reads like an absent key.
type Optional<T> = T | null | undefined;

function orNull<T>(value: Optional<T>): T | null {
  return value ?? null;
}

export function startupFiles(): Promise<string[]> {
  return invoke("startup_files");
}

// Sizes of the files by path; paths that cannot be read are absent.
export function inspectFiles(paths: string[]): Promise<Record<string, number>> {
  return invoke("inspect_files", { paths });
}

export function scanPdfFolder(path: string, recursive: boolean): Promise<FolderPdf[]> {
  return invoke("scan_pdf_folder", { path, recursive });
}

export interface CompressPdfsArgs {
  paths: string[];
  outputDir: string;
  quality: string;
  advancedSettings?: Optional<AdvancedCompressionSettings>;
  password?: Optional<string>;
  preserveEncryption: boolean;
  filePasswords?: Optional<Record<string, string>>;
  inputRoot?: Optional<string>;
  preserveStructure: boolean;
}

export function compressPdfs(args: CompressPdfsArgs): Promise<CompressionResult[]> {
  return invoke("compress_pdfs", {
    ...args,
    advancedSettings: orNull(args.advancedSettings),
    password: orNull(args.password),
    filePasswords: orNull(args.filePasswords),
    inputRoot: orNull(args.inputRoot),
  });
}

// True when a running batch was asked to stop, false when none was running.
export function cancelCompression(): Promise<boolean> {
  return invoke("cancel_compression");
}

export interface CompressToTargetArgs {
  path: string;
  outputDir: string;
  targetMb: number;
  password?: Optional<string>;
  preserveEncryption: boolean;
}

// The output path.
export function compressPdfToTarget(args: CompressToTargetArgs): Promise<string> {
  return invoke("compress_pdf_to_target", { ...args, password: orNull(args.password) });
}

// Opens a file with the system, or shows it in its folder when `reveal` is true.
export function openResult(path: string, reveal: boolean): Promise<null> {
  return invoke("open_result", { path, reveal });
}

export function pdfPageCount(path: string, password?: Optional<string>): Promise<number> {
  return invoke("pdf_page_count", { path, password: orNull(password) });
}

// Previews of the first pages (80 when no limit is given).
export function pdfPagePreviews(
  path: string,
  password?: Optional<string>,
  limit?: Optional<number>,
): Promise<PagePreview[]> {
  return invoke("pdf_page_previews", { path, password: orNull(password), limit: orNull(limit) });
}

export interface MergePdfsArgs {
  paths: string[];
  outputDir: string;
  filename?: Optional<string>;
  passwords?: Optional<Record<string, string>>;
}

export function mergePdfs(args: MergePdfsArgs): Promise<string> {
  return invoke("merge_pdfs", {
    ...args,
    filename: orNull(args.filename),
    passwords: orNull(args.passwords),
  });
}

export interface SplitPdfArgs {
  path: string;
  outputDir: string;
  ranges: number[][];
  password?: Optional<string>;
}

// The paths of the parts, in order.
export function splitPdf(args: SplitPdfArgs): Promise<string[]> {
  return invoke("split_pdf", { ...args, password: orNull(args.password) });
}

export interface OrganizePdfArgs {
  path: string;
  outputDir: string;
  pages: number[];
  // Written page number → rotation in degrees.
  rotations?: Optional<Record<string, number>>;
  password?: Optional<string>;
}

export function organizePdf(args: OrganizePdfArgs): Promise<string> {
  return invoke("organize_pdf", {
    ...args,
    rotations: orNull(args.rotations),
    password: orNull(args.password),
  });
}

export interface PageToolArgs {
  path: string;
  outputDir: string;
  password?: Optional<string>;
}

export function watermarkPdf(args: PageToolArgs & { text: string }): Promise<string> {
  return invoke("watermark_pdf", { ...args, password: orNull(args.password) });
}

export function numberPdfPages(args: PageToolArgs): Promise<string> {
  return invoke("number_pdf_pages", { ...args, password: orNull(args.password) });
}

export interface ConvertImagesArgs {
  paths: string[];
  outputDir: string;
  filename?: Optional<string>;
}

export function convertImagesToPdf(args: ConvertImagesArgs): Promise<string> {
  return invoke("convert_images_to_pdf", { ...args, filename: orNull(args.filename) });
}

// The paths of the exported images.
export function exportScannedPdfPages(args: PageToolArgs): Promise<string[]> {
  return invoke("export_scanned_pdf_pages", { ...args, password: orNull(args.password) });
}

export function analyzePdf(path: string, password?: Optional<string>): Promise<PdfAnalysis> {
  return invoke("analyze_pdf", { path, password: orNull(password) });
}

export function sanitizePdf(args: PageToolArgs): Promise<string> {
  return invoke("sanitize_pdf", { ...args, password: orNull(args.password) });
}

// The path of the diagnostics file written into the folder.
export function exportDiagnostics(outputDir: string): Promise<string> {
  return invoke("export_diagnostics", { outputDir });
}

export function checkForUpdate(): Promise<UpdateManifest> {
  return invoke("check_for_update");
}

// The verified installer's path.
export function downloadUpdate(manifest: UpdateManifest): Promise<string> {
  return invoke("download_update", { manifest });
}

// Opens the installer and ends the program.
export function installUpdate(path: string): Promise<null> {
  return invoke("install_update", { path });
}

// The progress events that arrived together, oldest first.
export function onCompressionProgress(
  handler: (progress: CompressionProgress[]) => void,
): Promise<UnlistenFn> {
  return listenGroups<CompressionProgress>("compression-progress", handler);
}

export function onUpdateDownloadProgress(
  handler: (progress: UpdateDownloadProgress) => void,
): Promise<UnlistenFn> {
  return listen<UpdateDownloadProgress>("update-download-progress", ({ payload }) => handler(payload));
}
