// The software updates: the check (silent once at start, or asked for), the download with its
// progress and the start of the installer. The About screen holds it for the life of the page
// and shows it in the update panel.
import { useCallback, useEffect } from "react";
import { checkForUpdate, downloadUpdate, installUpdate, onUpdateDownloadProgress } from "../../api/client";
import { getVersion } from "../../api/shell";
import type { UpdateManifest } from "../../api/types";
import { reasonText } from "../../api/errorText";
import { useCell } from "../../hooks/useCell";
import { useLatest } from "../../hooks/useLatest";
import type { Say } from "../../state/PageState";
import { initialUpdateState, updateReducer, type UpdateEvent, type UpdateState } from "./updateState";
import { isNewerVersion } from "./version";

// How long after start the page looks for an update by itself.
export const SILENT_CHECK_DELAY_MS = 1500;

export interface UpdatesDeps {
  setVersion: (version: string) => void;
  // Sets the notice to a message of the table.
  say: Say;
}

export interface Updates {
  state: UpdateState<UpdateManifest>;
  check: () => void;
  download: () => void;
}

export function useUpdates({ setVersion, say }: UpdatesDeps): Updates {
  // Every step is decided against the state of this moment, never against a render's copy, so
  // two quick clicks cannot start two downloads.
  const state = useCell(initialUpdateState<UpdateManifest>());
  const { get: currentState, set: setState } = state;

  // False when the step does not fit the state of this moment.
  const apply = useCallback(
    (event: UpdateEvent<UpdateManifest>): boolean => {
      const next = updateReducer(currentState(), event);
      if (next === currentState()) return false;
      setState(next);
      return true;
    },
    [currentState, setState],
  );

  const runCheck = useCallback(
    async (silent: boolean) => {
      if (!apply({ type: "checkStarted", silent })) return;
      try {
        const [version, manifest] = await Promise.all([getVersion(), checkForUpdate()]);
        const newer = isNewerVersion(manifest.version, version);
        setVersion(version);
        apply({ type: "checkSucceeded", manifest, newer });
        if (newer) say("updateAvailable", manifest.version);
      } catch (reason) {
        apply({ type: "checkFailed" });
        if (!silent) say("updateCheckFailed", reasonText(reason));
      }
    },
    [apply, say, setVersion],
  );

  const download = useCallback(async () => {
    const manifest = currentState().manifest;
    if (manifest === null || !apply({ type: "downloadStarted" })) return;
    try {
      const path = await downloadUpdate(manifest);
      apply({ type: "downloadVerified" });
      say("downloadVerified");
      // On success the program opens the installer and ends; nothing follows here.
      await installUpdate(path);
    } catch (reason) {
      apply({ type: "downloadFailed" });
      say("updateDownloadFailed", reasonText(reason));
    }
  }, [apply, currentState, say]);

  // One subscription for the life of the page.
  useEffect(() => {
    const unlisten = onUpdateDownloadProgress((progress) => {
      apply({ type: "downloadProgress", percent: progress.percent });
    }).catch((error: unknown) => {
      console.error("could not follow the update download", error);
      return null;
    });
    return () => {
      unlisten
        .then((stop) => stop?.())
        .catch((error: unknown) => console.error("could not stop following the update download", error));
    };
  }, [apply]);

  // Once, shortly after start, on whatever screen is shown; renders in between must not move
  // the timer. It is dropped when the user has already checked or started a download by then
  // (see updateReducer).
  const latestCheck = useLatest(runCheck);
  useEffect(() => {
    const timer = window.setTimeout(() => void latestCheck.current(true), SILENT_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [latestCheck]);

  return {
    state: state.value,
    check: useCallback(() => void runCheck(false), [runCheck]),
    download: useCallback(() => void download(), [download]),
  };
}
