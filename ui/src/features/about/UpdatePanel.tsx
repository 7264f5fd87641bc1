// The software-update box that floats over the About screen.
import type { UpdateManifest } from "../../api/types";
import type { Translate } from "../../i18n";
import { formatBytes } from "../../lib/format";
import { updateButtons, updateStatusLine, type UpdateState } from "./updateState";

export interface UpdatePanelProps {
  t: Translate;
  version: string;
  state: UpdateState<UpdateManifest>;
  onCheck: () => void;
  onDownload: () => void;
}

export function UpdatePanel({ t, version, state, onCheck, onDownload }: UpdatePanelProps) {
  const line = updateStatusLine(state);
  const buttons = updateButtons(state);
  return (
    <aside className="update-panel" aria-label={t("softwareUpdates")}>
      <div className="update-info">
        <strong>{t("softwareUpdates")}</strong>
        <span className="update-version">{t("currentVersion", version)}</span>
        {line.kind === "available" && (
          <span className="update-status">
            {t("newVersion", line.manifest.version, formatBytes(line.manifest.bytes))}
          </span>
        )}
        {line.kind === "downloading" && (
          <>
            <span className="update-status">{t("downloading", line.percent)}</span>
            <div
              className="update-progress"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={line.percent}
            >
              <div className="update-progress-fill" style={{ width: `${state.percent}%` }} />
            </div>
          </>
        )}
        {line.kind === "current" && <span className="update-status">{t("upToDate")}</span>}
        {line.kind === "error" && <span className="update-status error">{t("updateFailed")}</span>}
      </div>
      <button type="button" className="update-check" disabled={buttons.checkDisabled} onClick={onCheck}>
        {buttons.checkBusyLabel ? t("checking") : t("checkForUpdates")}
      </button>
      {buttons.showDownload && (
        <button type="button" className="update-download" onClick={onDownload}>
          {t("downloadAndInstall")}
        </button>
      )}
    </aside>
  );
}
