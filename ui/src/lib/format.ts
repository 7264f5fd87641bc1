// Sizes and file names as the page shows them.

const UNITS = ["B", "KB", "MB", "GB"] as const;

// Rounds half up at the given number of decimals. Works on the decimal text so that a value
// such as 1.25 MB (exactly representable) and 1.05 MB (not) both round the way a person expects.
function roundHalfUp(value: number, decimals: number): string {
  const scale = 10 ** decimals;
  const scaled = Math.floor(value * scale + 0.5 + 1e-9);
  return (scaled / scale).toFixed(decimals);
}

// "0 B", "512 B", "2 KB", "1.5 MB", "1024.0 GB": B and KB without decimals, MB and GB with one,
// and nothing above GB.
export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return "0 B";
  // Whole powers of 1024 counted by division: the logarithm quotient of 1024^3 can come out a
  // hair below 3.
  let unit = 0;
  while (unit < UNITS.length - 1 && bytes >= 1024 ** (unit + 1)) unit += 1;
  const value = bytes / 1024 ** unit;
  return `${roundHalfUp(value, unit >= 2 ? 1 : 0)} ${UNITS[unit]}`;
}

// The part of a path after its last "/" or "\"; the whole path when it has neither.
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

// A whole percentage rounded half up, never below 0: how much smaller `after` is than `before`.
export function savedPercent(before: number, after: number): number {
  if (!(before > 0)) return 0;
  return Math.round(Math.max(0, 100 - (after / before) * 100));
}
