// @vitest-environment node
// Imports point one way: the frame (app/) may use the features and the shared modules; a
// feature may use the shared modules and its own folder, never another feature; a shared module
// never uses a feature or the frame, and uses only its own folder and the shared folders before
// it in SHARED_ORDER; and no chain of imports comes back to where it started. Tests follow the
// rules of the folder they sit in, and any test may use the tests' helpers (test/).
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

// The shared folders, each of which may use those before it: the typed client of the backend
// and the shell, pure modules, React hooks of no one screen, the texts, the shared state, the
// shared views, and the tests' helpers.
const SHARED_ORDER = ["api", "lib", "hooks", "i18n", "state", "components", "test"];
const SHARED = new Set(SHARED_ORDER);

// "app", "feature:NAME", "shared:NAME", or "entry" for main.tsx and the tests of the whole tree.
function layerOf(file: string): string {
  const [top, second] = file.split("/");
  if (top === "app") return "app";
  if (top === "features") return `feature:${second}`;
  if (SHARED.has(top)) return `shared:${top}`;
  return "entry";
}

function sharedRank(layer: string): number {
  return SHARED_ORDER.indexOf(layer.slice("shared:".length));
}

function allowed(from: string, to: string): boolean {
  const a = layerOf(from);
  const b = layerOf(to);
  if (a === b) return true;
  // The tests' helpers serve every test, wherever it sits.
  if (b === "shared:test" && from.includes("/__tests__/")) return true;
  if (a.startsWith("shared:") && b.startsWith("shared:")) return sharedRank(a) > sharedRank(b);
  if (b.startsWith("shared:")) return true;
  if (a === "entry") return b !== "entry";
  if (a === "app") return b.startsWith("feature:");
  return false;
}

// The file that a relative import names, among the known files; null for a package.
function resolve(from: string, specifier: string, files: ReadonlySet<string>): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = path.posix.normalize(path.posix.join(path.posix.dirname(from), specifier));
  const candidates = [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`];
  return candidates.find((candidate) => files.has(candidate)) ?? `${base} (missing)`;
}

// Every import that breaks a rule, and every cycle, as readable lines; none when all is well.
// `sources` maps a path below src/ to the file's text.
export function importProblems(sources: Readonly<Record<string, string>>): string[] {
  const files = new Set(Object.keys(sources));
  const edges = new Map<string, string[]>();
  const problems: string[] = [];
  for (const [file, text] of Object.entries(sources)) {
    const targets: string[] = [];
    for (const { fileName } of ts.preProcessFile(text, true, true).importedFiles) {
      const target = resolve(file, fileName, files);
      if (target === null) continue;
      if (!files.has(target)) problems.push(`${file} imports ${target}`);
      else if (!allowed(file, target))
        problems.push(`${file} (${layerOf(file)}) imports ${target} (${layerOf(target)})`);
      targets.push(target);
    }
    edges.set(file, targets);
  }
  return [...problems, ...cycles(edges).map((cycle) => `cycle: ${cycle.join(" → ")}`)];
}

// The import cycles, each as the files of one path that returns to its start (depth-first
// search; one cycle per back edge found).
function cycles(edges: ReadonlyMap<string, readonly string[]>): string[][] {
  const found: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  const visit = (file: string) => {
    state.set(file, "open");
    trail.push(file);
    for (const next of edges.get(file) ?? []) {
      if (state.get(next) === "open") found.push([...trail.slice(trail.indexOf(next)), next]);
      else if (!state.has(next) && edges.has(next)) visit(next);
    }
    trail.pop();
    state.set(file, "done");
  };
  for (const file of [...edges.keys()].sort()) if (!state.has(file)) visit(file);
  return found;
}

function sourcesBelow(root: string): Record<string, string> {
  const sources: Record<string, string> = {};
  const walk = (folder: string) => {
    for (const name of readdirSync(folder)) {
      const full = path.join(folder, name);
      if (statSync(full).isDirectory()) walk(full);
      else if (/\.(tsx?|css|json)$/.test(name)) {
        const relative = path.relative(root, full).split(path.sep).join("/");
        sources[relative] = /\.(css|json)$/.test(name) ? "" : readFileSync(full, "utf8");
      }
    }
  };
  walk(root);
  return sources;
}

describe("the page's imports", () => {
  it("point one way and never run in a circle", () => {
    const src = path.resolve(__dirname, "..");
    expect(importProblems(sourcesBelow(src))).toEqual([]);
  });
});

describe("the import rules", () => {
  const file = (imports: string[]) => imports.map((name) => `import "${name}";`).join("\n");
  it.each<[string, Record<string, string>, string[]]>([
    [
      "a feature may use shared modules, its own folder and packages",
      {
        "features/merge/MergeScreen.tsx": file([
          "react",
          "./useMerge",
          "../../state/PageState",
          "./merge.css",
        ]),
        "features/merge/useMerge.ts": "",
        "features/merge/merge.css": "",
        "state/PageState.tsx": file(["../lib/queue"]),
        "lib/queue.ts": "",
      },
      [],
    ],
    [
      "a feature never uses another feature",
      { "features/merge/MergeScreen.tsx": file(["../split/useSplit"]), "features/split/useSplit.ts": "" },
      ["features/merge/MergeScreen.tsx (feature:merge) imports features/split/useSplit.ts (feature:split)"],
    ],
    [
      "a shared module never uses a feature or the frame",
      {
        "lib/rows.ts": file(["../features/compress/rows"]),
        "components/Notice.tsx": file(["../app/screens"]),
        "features/compress/rows.ts": "",
        "app/screens.ts": "",
      },
      [
        "lib/rows.ts (shared:lib) imports features/compress/rows.ts (feature:compress)",
        "components/Notice.tsx (shared:components) imports app/screens.ts (app)",
      ],
    ],
    [
      "a feature never uses the frame, also from its tests",
      { "features/about/__tests__/about.test.tsx": file(["../../../app/App"]), "app/App.tsx": "" },
      ["features/about/__tests__/about.test.tsx (feature:about) imports app/App.tsx (app)"],
    ],
    [
      "a shared folder uses only the shared folders before it",
      {
        "api/shell.ts": file(["../lib/errorText"]),
        "lib/queue.ts": file(["../api/types", "../i18n/translate", "../hooks/useCell"]),
        "hooks/useCell.ts": file(["../lib/format"]),
        "i18n/LocaleProvider.tsx": file(["../hooks/useLatest", "../state/storage"]),
        "state/tools.ts": file(["../i18n/index", "../components/Notice"]),
        "components/Notice.tsx": file(["../state/PageState", "../test/render"]),
        "components/__tests__/Notice.test.tsx": file(["../../test/render"]),
        "test/render.tsx": file(["../components/Notice"]),
        "lib/errorText.ts": "",
        "api/types.ts": "",
        "i18n/translate.ts": "",
        "i18n/index.ts": "",
        "lib/format.ts": "",
        "hooks/useLatest.ts": "",
        "state/storage.ts": "",
        "state/PageState.tsx": "",
      },
      [
        "api/shell.ts (shared:api) imports lib/errorText.ts (shared:lib)",
        "lib/queue.ts (shared:lib) imports i18n/translate.ts (shared:i18n)",
        "lib/queue.ts (shared:lib) imports hooks/useCell.ts (shared:hooks)",
        "i18n/LocaleProvider.tsx (shared:i18n) imports state/storage.ts (shared:state)",
        "state/tools.ts (shared:state) imports components/Notice.tsx (shared:components)",
        "components/Notice.tsx (shared:components) imports test/render.tsx (shared:test)",
        "cycle: components/Notice.tsx → test/render.tsx → components/Notice.tsx",
      ],
    ],
    [
      "imports in a circle",
      { "lib/a.ts": file(["./b"]), "lib/b.ts": file(["./c"]), "lib/c.ts": file(["./a"]) },
      ["cycle: lib/a.ts → lib/b.ts → lib/c.ts → lib/a.ts"],
    ],
    [
      "an import of a file that is not there",
      { "state/queue.ts": file(["../lib/gone"]) },
      ["state/queue.ts imports lib/gone (missing)"],
    ],
  ])("%s", (_, sources, problems) => {
    expect(importProblems(sources)).toEqual(problems);
  });
});
