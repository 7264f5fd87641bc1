// The software updates: the check (silent once at start, or asked for), the download with its
// progress and the start of the installer. App calls this hook once and passes its values to
// the update panel.
import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, downloadUpdate, installUpdate, onUpdateDownloadProgress } from "../api/client";
import { getVersion } from "../api/shell";
import type { UpdateManifest } from "../api/types";
import { pick, type Locale } from "../i18n";
import {
  initialUpdateState,
  updateReducer,
  type UpdateEvent,
  type UpdateState,
} from "../logic/updateState";
import { isNewerVersion } from "../logic/version";

// How long after start the page looks for an update by itself.
export const SILENT_CHECK_DELAY_MS = 1500;

export interface UpdatesDeps {
  locale: Locale;
  setVersion: (version: string) => void;
  setNotice: (notice: string) => void;
}

export interface Updates {
  state: UpdateState<UpdateManifest>;
  check: () => void;
  download: () => void;
}

function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function useUpdates({ locale, setVersion, setNotice }: UpdatesDeps): Updates {
  const [state, setState] = useState(initialUpdateState<UpdateManifest>);
  // The state of this moment: every step is decided against it, never against a render's copy,
  // so two quick clicks cannot start two downloads.
  const current = useRef(state);
  // Notices are written in the language shown when their answer arrives.
  const language = useRef(locale);
  useEffect(() => {
    language.current = locale;
  }, [locale]);

  // False when the step does not fit the state of this moment.
  const apply = useCallback((event: UpdateEvent<UpdateManifest>): boolean => {
    const next = updateReducer(current.current, event);
    if (next === current.current) return false;
    current.current = next;
    setState(next);
    return true;
  }, []);

  const runCheck = useCallback(
    async (silent: boolean) => {
      if (!apply({ type: "checkStarted", silent })) return;
      try {
        const [version, manifest] = await Promise.all([getVersion(), checkForUpdate()]);
        const newer = isNewerVersion(manifest.version, version);
        setVersion(version);
        apply({ type: "checkSucceeded", manifest, newer });
        if (newer) {
          setNotice(
            pick(language.current, `Version ${manifest.version} is available`, `发现新版本 ${manifest.version}`),
          );
        }
      } catch (reason) {
        apply({ type: "checkFailed" });
        if (!silent) {
          const text = errorText(reason);
          setNotice(pick(language.current, `Update check failed: ${text}`, `检查更新失败：${text}`));
        }
      }
    },
    [apply, setNotice, setVersion],
  );

  const download = useCallback(async () => {
    const manifest = current.current.manifest;
    if (manifest === null || !apply({ type: "downloadStarted" })) return;
    try {
      const path = await downloadUpdate(manifest);
      apply({ type: "downloadVerified" });
      setNotice(pick(language.current, "Download verified. Starting installer…", "下载校验完成，正在启动安装程序…"));
      // On success the program opens the installer and ends; nothing follows here.
      await installUpdate(path);
    } catch (reason) {
      apply({ type: "downloadFailed" });
      const text = errorText(reason);
      setNotice(pick(language.current, `Update download failed: ${text}`, `更新下载失败：${text}`));
    }
  }, [apply, setNotice]);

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
  const latestCheck = useRef(runCheck);
  useEffect(() => {
    latestCheck.current = runCheck;
  }, [runCheck]);
  useEffect(() => {
    const timer = window.setTimeout(() => void latestCheck.current(true), SILENT_CHECK_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, []);

  return {
    state,
    check: useCallback(() => void runCheck(false), [runCheck]),
    download: useCallback(() => void download(), [download]),
  };
}
