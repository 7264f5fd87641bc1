// @vitest-environment node
// The frame's style sheet styles the frame's own elements only: every class it names is one that
// the frame (app/) or a shared view (components/) gives an element. A feature's parts are the
// feature's to lay out and to hide, so a renamed or removed class of a screen can never leave
// the frame hiding or placing something it does not know.
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

const SRC = path.resolve(__dirname, "../..");

// The classes that the selectors of a style sheet name.
export function selectorClasses(css: string): Set<string> {
  const rules = css.replace(/\/\*[\s\S]*?\*\//g, "").match(/[^{}]+(?=\{)/g) ?? [];
  const classes = rules
    .filter((selector) => !selector.trim().startsWith("@"))
    .flatMap((selector) => [...selector.matchAll(/\.(-?[A-Za-z_][\w-]*)/g)].map((match) => match[1]));
  return new Set(classes);
}

// Every word of the views below `folder`, comments left out (class names among them).
function wordsOfViews(folder: string): Set<string> {
  const words = new Set<string>();
  for (const name of readdirSync(folder)) {
    const full = path.join(folder, name);
    if (statSync(full).isDirectory()) {
      if (name !== "__tests__") for (const word of wordsOfViews(full)) words.add(word);
    } else if (name.endsWith(".tsx")) {
      const code = readFileSync(full, "utf8").replace(/\/\*[\s\S]*?\*\/|\/\/.*$/gm, "");
      for (const [word] of code.matchAll(/[A-Za-z_][\w-]*/g)) words.add(word);
    }
  }
  return words;
}

describe("the frame's style sheet", () => {
  it("names no class but those of the frame and the shared views", () => {
    const own = new Set([
      ...wordsOfViews(path.join(SRC, "app")),
      ...wordsOfViews(path.join(SRC, "components")),
    ]);
    const css = readFileSync(path.join(SRC, "app/frame.css"), "utf8");
    expect([...selectorClasses(css)].filter((name) => !own.has(name))).toEqual([]);
  });

  it("reads the classes of compound, nested and commented selectors", () => {
    const css = `/* .not-this { } */
      .a.b > .c:hover, .d::after { color: red; }
      @media (max-width: 850px) { .e { width: 1px; } }`;
    expect([...selectorClasses(css)].sort()).toEqual(["a", "b", "c", "d", "e"]);
  });
});
