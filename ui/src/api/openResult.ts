// Opens an output with the system (reveal false) or shows it in the file browser (reveal true).
// The answer and any failure are not shown: the file is there or the browser says so.
import { openResult } from "./client";

export function showResult(path: string, reveal: boolean): void {
  openResult(path, reveal).catch((error: unknown) => console.error("could not open the result", error));
}
