// The global password of the Advanced panel and the per-file passwords of the tool screens.
// They live only in page memory and are never stored.
import { useCallback, useMemo, useState } from "react";
import { filePassword, type FilePasswords } from "../lib/passwords";

export interface PasswordState {
  globalPassword: string;
  setGlobalPassword: (password: string) => void;
  filePasswords: FilePasswords;
  // Every keystroke stores the field's text, empty text included.
  setFilePassword: (path: string, password: string) => void;
  // The path's own password, else the global one, else null.
  passwordFor: (path: string) => string | null;
}

export function usePasswordState(): PasswordState {
  const [globalPassword, setGlobalPassword] = useState("");
  const [filePasswords, setFilePasswords] = useState<FilePasswords>({});
  const setFilePassword = useCallback((path: string, password: string) => {
    setFilePasswords((current) => ({ ...current, [path]: password }));
  }, []);
  const passwordFor = useCallback(
    (path: string) => filePassword(path, filePasswords, globalPassword),
    [filePasswords, globalPassword],
  );
  return useMemo(
    () => ({ globalPassword, setGlobalPassword, filePasswords, setFilePassword, passwordFor }),
    [globalPassword, filePasswords, setFilePassword, passwordFor],
  );
}
