// One short session of the program before a benchmark measures anything: a few files queued
// and compressed, every screen visited, so that the shader cache of the benchmark's environment
// holds what the measured runs draw (see benchEnvironment in setup.ts).
import { copyFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { sleep, type Display } from "./driver";
import { waitForIdle, waitForQueueLength } from "./page";
import { writeSmallPhotoPdf } from "./pdfs";
import { launchForTest } from "./setup";

const FILES = 24;

export async function warmUp(display: Display, folder: string, env: Record<string, string>): Promise<void> {
  const work = path.join(folder, "warm-up");
  mkdirSync(path.join(work, "out"), { recursive: true });
  const template = writeSmallPhotoPdf(path.join(work, "template.pdf"), work);
  const inputs = Array.from({ length: FILES }, (_, n) => {
    const file = path.join(work, `warm-${n}.pdf`);
    copyFileSync(template, file);
    return file;
  });
  const desktop = await launchForTest(display, {
    args: inputs,
    env,
    storage: { "tarnwick.outputDir": path.join(work, "out") },
  });
  await waitForQueueLength(desktop, FILES);
  await desktop.click(".main-button", "Compress");
  await waitForIdle(desktop);
  await desktop.eval("document.querySelector('.queue-list').scrollTop = 1e6; return null;");
  for (const screen of [
    "Merge PDF",
    "Split PDF",
    "Organize pages",
    "Images to PDF",
    "Privacy cleanup",
    "About",
    "Make PDFs lighter",
  ]) {
    await desktop.click(".nav-entry", screen);
    await sleep(700);
  }
  await desktop.close();
}
