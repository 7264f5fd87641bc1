// A loopback update host for the end-to-end tests: the updater tests' HTTPS server
// (tests/updater/update_server.py) with a certificate authority made for this run by the
// openssl command line. The test host trusts that authority alone and takes the download base
// from the environment that `updateHostEnvironment` gives (see tests/shell/test_host_stand_ins.h).
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const SERVER_SCRIPT = fileURLToPath(new URL("../../tests/updater/update_server.py", import.meta.url));

// What one path answers (the server's route keys).
export interface Route {
  status?: number;
  body?: string;
  body_file?: string;
  content_length?: number;
  stall_before_headers?: number;
  stall_after_bytes?: number;
  stall_seconds?: number;
  gate?: string;
}

export interface Published {
  schema: number;
  version: string;
  platform: string;
  url: string;
  sha256: string;
  bytes: number;
  publishedAt: string;
}

function openssl(args: string[]): void {
  execFileSync("openssl", args, { stdio: ["ignore", "ignore", "pipe"] });
}

// An authority and a certificate for 127.0.0.1 that it signed, as the updater's C++ tests make.
function makeCertificates(folder: string) {
  const file = (name: string) => join(folder, name);
  const newKey = (key: string) => [
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:prime256v1",
    "-nodes",
    "-keyout",
    key,
  ];
  openssl([
    "req",
    "-x509",
    ...newKey(file("ca.key")),
    "-days",
    "2",
    "-subj",
    "/CN=Tarnwick page test authority",
    "-addext",
    "basicConstraints=critical,CA:TRUE",
    "-addext",
    "keyUsage=critical,keyCertSign,cRLSign",
    "-out",
    file("ca.pem"),
  ]);
  openssl(["req", ...newKey(file("server.key")), "-subj", "/CN=127.0.0.1", "-out", file("server.csr")]);
  writeFileSync(
    file("server.ext"),
    "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n",
  );
  openssl([
    "x509",
    "-req",
    "-in",
    file("server.csr"),
    "-CA",
    file("ca.pem"),
    "-CAkey",
    file("ca.key"),
    "-CAcreateserial",
    "-days",
    "2",
    "-extfile",
    file("server.ext"),
    "-out",
    file("server.pem"),
  ]);
  return { authority: file("ca.pem"), certificate: file("server.pem"), key: file("server.key") };
}

export class UpdateHost {
  readonly authority: string;
  private routes: Record<string, Route> = {};
  private constructor(
    private readonly folder: string,
    private readonly server: ChildProcess,
    readonly port: number,
    authority: string,
  ) {
    this.authority = authority;
  }

  // Starts the server in `folder` (created when missing).
  static async start(folder: string): Promise<UpdateHost> {
    mkdirSync(folder, { recursive: true });
    const certificates = makeCertificates(folder);
    writeFileSync(join(folder, "routes.json"), "{}");
    writeFileSync(join(folder, "requests.log"), "");
    const server = spawn(
      "python3",
      [
        SERVER_SCRIPT,
        certificates.certificate,
        certificates.key,
        join(folder, "routes.json"),
        join(folder, "requests.log"),
      ],
      { stdio: ["ignore", "pipe", "inherit"] },
    );
    const port = await new Promise<number>((resolve, reject) => {
      let line = "";
      // Generous: the machine may be busy with other tests.
      const timer = setTimeout(() => reject(new Error("the update host did not start")), 60_000);
      server.stdout!.on("data", (chunk: Buffer) => {
        line += chunk.toString();
        if (line.includes("\n")) {
          clearTimeout(timer);
          resolve(Number(line.trim()));
        }
      });
      server.on("exit", () => reject(new Error("the update host ended at start")));
    });
    return new UpdateHost(folder, server, port, certificates.authority);
  }

  get base(): string {
    return `https://127.0.0.1:${this.port}/tarnwick/downloads/`;
  }

  // The environment that points the test host's updater here.
  environment(): Record<string, string> {
    return { TARNWICK_TEST_UPDATE_BASE: this.base, TARNWICK_TEST_UPDATE_ROOTS: this.authority };
  }

  route(path: string, route: Route): void {
    this.routes[path] = route;
    // The server reads the file on every request: replace it in one step.
    const next = join(this.folder, "routes.json.next");
    writeFileSync(next, JSON.stringify(this.routes));
    renameSync(next, join(this.folder, "routes.json"));
  }

  // Serves `manifest` as the latest release.
  serveManifest(manifest: Published, route: Route = {}): void {
    this.route("/tarnwick/downloads/latest-macos-x86_64.json", { ...route, body: JSON.stringify(manifest) });
  }

  // Serves a manifest for `installer` as the latest release; `sha256` overrides the digest.
  publish(version: string, installer: Buffer, options: { sha256?: string; route?: Route } = {}): Published {
    const name = `installer-${version}.dmg`;
    const file = join(this.folder, name);
    writeFileSync(file, installer);
    const manifest: Published = {
      schema: 1,
      version,
      platform: "macos-x86_64",
      url: this.base + name,
      sha256: options.sha256 ?? createHash("sha256").update(installer).digest("hex"),
      bytes: installer.length,
      publishedAt: "2026-12-01T09:00:00Z",
    };
    this.route(`/tarnwick/downloads/${name}`, { body_file: file, ...options.route });
    this.serveManifest(manifest);
    return manifest;
  }

  // The paths requested so far, oldest first.
  requests(): string[] {
    return readFileSync(join(this.folder, "requests.log"), "utf8")
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => (JSON.parse(line) as { path: string }).path);
  }

  // Resolves once the server has ended, when its port no longer answers.
  stop(): Promise<void> {
    if (this.server.exitCode !== null || this.server.signalCode !== null) return Promise.resolve();
    const ended = new Promise<void>((resolve) => this.server.once("exit", () => resolve()));
    this.server.kill("SIGTERM");
    return ended;
  }
}
