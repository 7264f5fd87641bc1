// Passwords live only in page memory: one global password and one per file path.

export type FilePasswords = Readonly<Record<string, string>>;

// A path's own password when it has one, else the global password, else null. A per-file field
// that was typed in and emptied again falls back to the global password.
export function filePassword(path: string, perFile: FilePasswords, global: string): string | null {
  const own = perFile[path];
  if (own) return own;
  return global ? global : null;
}

// The per-file passwords a batch sends: only the non-empty ones.
export function nonEmptyPasswords(perFile: FilePasswords): Record<string, string> {
  return Object.fromEntries(Object.entries(perFile).filter(([, password]) => password !== ""));
}
