import { describe, expect, it } from "vitest";
import { baseName, formatBytes, savedPercent } from "../format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [2047, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [1_572_864, "1.5 MB"],
    // 1.25 MB rounds half up; 1.04999 MB down and 1.05000 MB up.
    [1_310_720, "1.3 MB"],
    [1_101_000, "1.0 MB"],
    [1_101_005, "1.1 MB"],
    [1_073_741_824, "1.0 GB"],
    [1_099_511_627_776, "1024.0 GB"],
    [5 * 1_099_511_627_776, "5120.0 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("baseName", () => {
  it.each([
    ["/home/ana/report.pdf", "report.pdf"],
    ["C:\\Users\\ana\\scan.PDF", "scan.PDF"],
    ["mixed/dir\\inner/file.pdf", "file.pdf"],
    ["folder\\sub/last", "last"],
    ["plain.pdf", "plain.pdf"],
    ["/ends/with/", ""],
    ["", ""],
  ])("%s gives %s", (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});

describe("savedPercent", () => {
  it.each([
    [1000, 420, 58],
    [1000, 425, 58],
    [1000, 995, 1],
    [1000, 1000, 0],
    [1000, 1500, 0],
    [0, 0, 0],
    [200, 1, 100],
  ])("%d → %d saves %d percent", (before, after, percent) => {
    expect(savedPercent(before, after)).toBe(percent);
  });
});
