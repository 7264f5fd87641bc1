// Small input files for the end-to-end tests, written in a few lines each: PDFs of text pages,
// PNG images, and PDFs of photographs made with the program's own images-to-PDF command.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { programs } from "./driver";

export interface TextPdfOptions {
  // Page size in points; US Letter by default.
  width?: number;
  height?: number;
  // The text drawn on page i (1-based); "Page i" by default.
  text?: (page: number) => string;
}

// A valid PDF of `pages` pages, each with one line of Helvetica text.
export function writeTextPdf(file: string, pages: number, options: TextPdfOptions = {}): string {
  const width = options.width ?? 612;
  const height = options.height ?? 792;
  const text = options.text ?? ((page: number) => `Page ${page}`);
  const objects: string[] = [];
  const pageIds = Array.from({ length: pages }, (_, i) => 4 + 2 * i);
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = `<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(" ")}] /Count ${pages} >>`;
  objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  pageIds.forEach((id, i) => {
    const escaped = text(i + 1).replace(/[\\()]/g, (c) => `\\${c}`);
    const content = `BT /F1 36 Tf 72 ${height - 144} Td (${escaped}) Tj ET`;
    objects[id] =
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] ` +
      `/Resources << /Font << /F1 3 0 R >> >> /Contents ${id + 1} 0 R >>`;
    objects[id + 1] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  });
  let pdf = "%PDF-1.4\n";
  const offsets: number[] = [];
  for (let id = 1; id < objects.length; ++id) {
    offsets[id] = Buffer.byteLength(pdf, "latin1");
    pdf += `${id} 0 obj\n${objects[id]}\nendobj\n`;
  }
  const xref = Buffer.byteLength(pdf, "latin1");
  pdf += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let id = 1; id < objects.length; ++id) {
    pdf += `${String(offsets[id]).padStart(10, "0")} 00000 n \n`;
  }
  pdf += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(file, pdf, "latin1");
  return file;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type: string, data: Buffer): Buffer {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

// An 8-bit RGB PNG; `pixel(x, y)` gives [r, g, b]. The default is a photograph-like pattern
// (smooth colour gradients with fine noise) that recompression can shrink.
export function writePng(
  file: string,
  width: number,
  height: number,
  pixel: (x: number, y: number) => [number, number, number] = photoPixel,
): string {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) {
    const row = y * (width * 3 + 1);
    for (let x = 0; x < width; ++x) {
      const [r, g, b] = pixel(x, y);
      rows[row + 1 + 3 * x] = r;
      rows[row + 2 + 3 * x] = g;
      rows[row + 3 + 3 * x] = b;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  writeFileSync(file, png);
  return file;
}

function photoPixel(x: number, y: number): [number, number, number] {
  const noise = ((x * 7919 + y * 104729) ^ (x * y)) & 15;
  return [(x * 255) / 1200 + noise, (y * 255) / 1600 + noise, 128 + 100 * Math.sin((x + y) / 60) + noise].map(
    (v) => Math.max(0, Math.min(255, Math.round(v))),
  ) as [number, number, number];
}

// A PDF with one large photograph-like image per page, which every profile recompresses.
export function writePhotoPdf(file: string, folder: string, pages = 2): string {
  const images = Array.from({ length: pages }, (_, i) =>
    writePng(`${folder}/photo-${i + 1}-${Date.now()}.png`, 1200, 1600),
  );
  execFileSync(programs.cli, ["images", file, ...images]);
  return file;
}

// A small one-page PDF of one photograph-like picture (`width` x `height` pixels), the kind a
// scanned archive holds by the thousand.
export function writeSmallPhotoPdf(file: string, folder: string, width = 480, height = 360): string {
  const image = writePng(`${folder}/small-photo-${Date.now()}.png`, width, height);
  execFileSync(programs.cli, ["images", file, image]);
  return file;
}

// The same PDF encrypted with AES-256 (user password `password`), by the qpdf command line.
export function encryptPdf(input: string, output: string, password: string): string {
  execFileSync("qpdf", ["--encrypt", password, `${password}-owner`, "256", "--", input, output]);
  return output;
}
