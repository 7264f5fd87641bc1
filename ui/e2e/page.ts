// What the end-to-end tests read from the compression screen, and the inputs they prepare.
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import type { Desktop } from "./driver";

export interface Row {
  path: string;
  status: string;
  name: string;
  detail: string;
  pill: string | null;
}

export function rows(desktop: Desktop): Promise<Row[]> {
  return desktop.eval(`
    return [...document.querySelectorAll('li.queue-row')].map((li) => ({
      path: li.dataset.path,
      status: li.className.replace('queue-row', '').trim(),
      name: li.querySelector('.row-name').textContent,
      detail: li.querySelector('.row-detail').textContent,
      pill: li.querySelector('.saved-pill')?.textContent ?? null,
    }));`);
}

// Waits until the queue shows `count` rows.
export function waitForRows(desktop: Desktop, count: number, timeoutMs = 20_000): Promise<unknown> {
  return desktop.waitFor(`document.querySelectorAll('li.queue-row').length === ${count}`, timeoutMs);
}

// Waits until the queue holds `count` rows, however many of them are drawn: a long queue draws
// only the rows in view, each of which knows the queue's length.
export function waitForQueueLength(desktop: Desktop, count: number, timeoutMs = 60_000): Promise<unknown> {
  return desktop.waitFor(
    `document.querySelector('li.queue-row')?.getAttribute('aria-setsize') === '${count}'`,
    timeoutMs,
  );
}

// The main button of the dock is idle again (no batch runs).
export function waitForIdle(desktop: Desktop, timeoutMs = 120_000): Promise<unknown> {
  return desktop.waitFor("!document.querySelector('.main-button.cancel')", timeoutMs);
}

// Records, per path, the statuses a row goes through while the page runs, as the rows change.
export function recordStatuses(desktop: Desktop): Promise<unknown> {
  return desktop.eval(`
    window.seenStatuses = {};
    const note = () => {
      for (const li of document.querySelectorAll('li.queue-row')) {
        const status = li.className.replace('queue-row', '').trim();
        const list = (window.seenStatuses[li.dataset.path] ||= []);
        if (list[list.length - 1] !== status) list.push(status);
      }
    };
    note();
    new MutationObserver(note).observe(document.body, {subtree: true, childList: true, attributes: true});
    return null;`);
}

export function seenStatuses(desktop: Desktop): Promise<Record<string, string[]>> {
  return desktop.eval("return window.seenStatuses;");
}

export function storedHistory(desktop: Desktop): Promise<Record<string, unknown>[]> {
  return desktop.eval("return JSON.parse(localStorage.getItem('tarnwick.history') || '[]');");
}

// Real PDFs from the system's documentation, copied into `folder`, one of them into a subfolder
// so that a recursive scan has something to find there.
export const REAL_PDFS = ["/usr/share/doc/asymptote/asyRefCard.pdf", "/usr/share/doc/asymptote/CAD.pdf"];
export function copyRealPdfs(folder: string): string[] {
  mkdirSync(path.join(folder, "inner"), { recursive: true });
  const copies = [path.join(folder, "refcard.pdf"), path.join(folder, "inner", "cad.pdf")];
  REAL_PDFS.forEach((source, i) => copyFileSync(source, copies[i]));
  return copies;
}
