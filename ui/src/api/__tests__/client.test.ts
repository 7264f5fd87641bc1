import { afterEach, describe, expect, it } from "vitest";
import * as client from "../client";
import table from "../commands.json";
import type { UpdateManifest } from "../types";
import { installFakeShell } from "./fakeShell";

// commands.json is the backend's command table as `tarnwick-invoke --commands` prints it; a
// backend test fails when the two differ.
interface TableCommand {
  name: string;
  mode: string;
  keys: { key: string; kind: string; optional: boolean }[];
}
const commands: TableCommand[] = table;

// Commands of the table that the page has no reason to call.
const notCalledByThePage = ["open_update_download"];

// Functions of the client that subscribe to events instead of calling a command.
const listeners = ["onCompressionProgress", "onUpdateDownloadProgress"];

const manifest: UpdateManifest = {
  schema: 1,
  version: "1.2.0",
  platform: "macos-x86_64",
  url: "https://updates.example/tarnwick/downloads/T.dmg",
  sha256: "a".repeat(64),
  bytes: 1,
  publishedAt: "2025-01-02T03:04:05Z",
};

// One call of each function that calls a command, with only what it requires: a function that
// leaves an optional key out when it is not given, instead of sending null, is caught.
const calls: Record<string, () => Promise<unknown>> = {
  startupFiles: () => client.startupFiles(),
  inspectFiles: () => client.inspectFiles(["/a.pdf"]),
  scanPdfFolder: () => client.scanPdfFolder("/in", true),
  compressPdfs: () =>
    client.compressPdfs({
      paths: ["/a.pdf"],
      outputDir: "/out",
      quality: "balanced",
      preserveEncryption: false,
      preserveStructure: false,
    }),
  cancelCompression: () => client.cancelCompression(),
  compressPdfToTarget: () =>
    client.compressPdfToTarget({
      path: "/a.pdf",
      outputDir: "/out",
      targetMb: 2,
      preserveEncryption: false,
    }),
  openResult: () => client.openResult("/out/a.pdf", true),
  pdfPageCount: () => client.pdfPageCount("/a.pdf"),
  pdfPagePreviews: () => client.pdfPagePreviews("/a.pdf"),
  mergePdfs: () => client.mergePdfs({ paths: ["/a.pdf", "/b.pdf"], outputDir: "/out" }),
  splitPdf: () => client.splitPdf({ path: "/a.pdf", outputDir: "/out", ranges: [[1, 2]] }),
  organizePdf: () => client.organizePdf({ path: "/a.pdf", outputDir: "/out", pages: [2, 1] }),
  watermarkPdf: () => client.watermarkPdf({ path: "/a.pdf", outputDir: "/out", text: "DRAFT" }),
  numberPdfPages: () => client.numberPdfPages({ path: "/a.pdf", outputDir: "/out" }),
  convertImagesToPdf: () => client.convertImagesToPdf({ paths: ["/a.png"], outputDir: "/out" }),
  exportScannedPdfPages: () => client.exportScannedPdfPages({ path: "/a.pdf", outputDir: "/out" }),
  analyzePdf: () => client.analyzePdf("/a.pdf"),
  sanitizePdf: () => client.sanitizePdf({ path: "/a.pdf", outputDir: "/out" }),
  exportDiagnostics: () => client.exportDiagnostics("/out"),
  checkForUpdate: () => client.checkForUpdate(),
  downloadUpdate: () => client.downloadUpdate(manifest),
  installUpdate: () => client.installUpdate("/cache/updates/Tarnwick-update-1.2.0.dmg"),
};

// The one message a call sent.
async function sent(call: () => Promise<unknown>): Promise<{ cmd: string; args: Record<string, unknown> }> {
  const shell = installFakeShell(() => null);
  await call();
  const messages = shell.calls();
  expect(messages).toHaveLength(1);
  return messages[0];
}

afterEach(() => {
  delete window.webkit;
});

describe("the client against the command table", () => {
  it("calls every exported function that calls a command here", () => {
    const exported = Object.entries(client)
      .filter(([, value]) => typeof value === "function")
      .map(([name]) => name)
      .filter((name) => !listeners.includes(name));
    expect(exported.sort()).toEqual(Object.keys(calls).sort());
  });

  it.each(Object.entries(calls))("%s sends a command of the table with exactly its keys", async (_, call) => {
    const { cmd, args } = await sent(call);
    const command = commands.find(({ name }) => name === cmd);
    expect(command, `${cmd} is not in the table`).toBeDefined();
    expect(Object.keys(args).sort()).toEqual(command!.keys.map(({ key }) => key).sort());
    for (const { key, optional } of command!.keys) {
      if (!optional) expect(args[key], `required key ${key}`).not.toBeNull();
    }
  });

  it("has a function for every command of the table the page calls", async () => {
    const called = new Set<string>();
    for (const call of Object.values(calls)) called.add((await sent(call)).cmd);
    expect([...called, ...notCalledByThePage].sort()).toEqual(commands.map(({ name }) => name).sort());
  });
});
