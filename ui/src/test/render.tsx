// Rendering for the jsdom tests: one root per test, mounted inside act and taken down after it.
import type { ReactElement } from "react";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

// Replaces the document's body with a fresh #root and renders `element` into it.
export async function render(element: ReactElement): Promise<void> {
  document.body.innerHTML = '<div id="root"></div>';
  root = createRoot(document.getElementById("root")!);
  await act(async () => root!.render(element));
}

// Renders `element` into the root of the last `render`, as a parent's new props would.
export async function rerender(element: ReactElement): Promise<void> {
  await act(async () => root!.render(element));
}

// Unmounts whatever `render` mounted last, if anything; for afterEach.
export async function unmount(): Promise<void> {
  if (root) await act(async () => root!.unmount());
  root = null;
}

// Answers that a test can hold back and settle later.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}
