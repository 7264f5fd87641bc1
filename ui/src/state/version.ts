// The application's version as the shell reports it: read once when the page starts, and again
// by every update check.
import { useEffect, useMemo, useState } from "react";
import { getVersion } from "../api/shell";

export interface VersionState {
  // Empty until the shell has answered.
  version: string;
  setVersion: (version: string) => void;
}

export function useVersionState(): VersionState {
  const [version, setVersion] = useState("");
  useEffect(() => {
    getVersion()
      .then(setVersion)
      .catch((error: unknown) => console.error("could not read the application version", error));
  }, []);
  return useMemo(() => ({ version, setVersion }), [version]);
}
