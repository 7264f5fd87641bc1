// The software-update box that floats over the About screen.
import type { UpdateManifest } from "../api/types";
import { formatBytes } from "../logic/format";
import { updateButtons, updateStatusLine, type UpdateState } from "../logic/updateState";
import { pick, type Locale } from "../i18n";

export interface UpdatePanelProps {
  locale: Locale;
  version: string;
  state: UpdateState<UpdateManifest>;
  onCheck: () => void;
  onDownload: () => void;
}

export function UpdatePanel({ locale, version, state, onCheck, onDownload }: UpdatePanelProps) {
  const line = updateStatusLine(state);
  const buttons = updateButtons(state);
  return (
    <aside className="update-panel" aria-label={pick(locale, "Software updates", "软件更新")}>
      <div className="update-info">
        <strong>{pick(locale, "Software updates", "软件更新")}</strong>
        <span className="update-version">
          {pick(locale, `Current version ${version}`, `当前版本 ${version}`)}
        </span>
        {line.kind === "available" && (
          <span className="update-status">
            {pick(
              locale,
              `Version ${line.manifest.version} · ${formatBytes(line.manifest.bytes)}`,
              `新版本 ${line.manifest.version} · ${formatBytes(line.manifest.bytes)}`,
            )}
          </span>
        )}
        {line.kind === "downloading" && (
          <>
            <span className="update-status">
              {pick(locale, `Downloading ${line.percent}%`, `正在下载 ${line.percent}%`)}
            </span>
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
        {line.kind === "current" && (
          <span className="update-status">{pick(locale, "You're up to date", "已是最新版本")}</span>
        )}
        {line.kind === "error" && (
          <span className="update-status error">
            {pick(locale, "Update failed. Try again later.", "更新失败，请稍后重试")}
          </span>
        )}
      </div>
      <button type="button" className="update-check" disabled={buttons.checkDisabled} onClick={onCheck}>
        {buttons.checkBusyLabel
          ? pick(locale, "Checking…", "正在检查…")
          : pick(locale, "Check for updates", "检查更新")}
      </button>
      {buttons.showDownload && (
        <button type="button" className="update-download" onClick={onDownload}>
          {pick(locale, "Download and install", "下载并自动安装")}
        </button>
      )}
    </aside>
  );
}
