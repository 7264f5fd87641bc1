// The About screen: the version and what the program keeps, the output folder and the
// diagnostics export, the shared result line, the recent batches, and the update panel. The
// updates are looked after on every screen (the check shortly after start among them); the
// screen only shows them.
import { Folder, ShieldCheck } from "lucide-react";
import "../../components/tools/tools.css";
import { useLocale, type Locale, type Translate } from "../../i18n";
import { formatBytes } from "../../lib/format";
import type { HistoryEntry } from "../../lib/history";
import { showResult } from "../../api/openResult";
import type { ScreenViewProps } from "../../lib/screen";
import { isErrorResult } from "../../lib/toolResult";
import { useHistory, useNotice, useOutputFolder, useTools, useVersion } from "../../state/PageState";
import { historyMode, historyTime, recentBatches } from "./historyRows";
import { UpdatePanel } from "./UpdatePanel";
import { useDiagnosticsExport } from "./useDiagnosticsExport";
import { useUpdates } from "./useUpdates";
import "./about.css";

export function AboutScreen({ screen }: ScreenViewProps) {
  const { t, locale } = useLocale();
  const { version, setVersion } = useVersion();
  const { say } = useNotice();
  const updates = useUpdates({ setVersion, say });
  const exportDiagnostics = useDiagnosticsExport();
  const { outputDir, pickOutputFolder } = useOutputFolder();
  const { result } = useTools();
  const { history, clearHistory } = useHistory();
  if (screen !== "about") return null;
  const failed = isErrorResult(result);
  return (
    <>
      <section className="pdf-tool-panel">
        <div className="info-card about-card">
          <div className="info-card-icon active" aria-hidden="true">
            <ShieldCheck size={30} />
          </div>
          <h2>{t("aboutTitle")}</h2>
          <p>{t("aboutText", version)}</p>
          <div className="legal-copy">
            <strong>{t("privacyTitle")}</strong>
            <span>{t("privacyText")}</span>
          </div>
          <div className="tool-buttons">
            <button
              type="button"
              className="tool-button folder-button"
              onClick={() => void pickOutputFolder()}
            >
              <Folder size={15} aria-hidden="true" />
              <span>{outputDir || t("chooseFolder")}</span>
            </button>
            <button
              type="button"
              className="tool-button primary export-button"
              disabled={!outputDir}
              onClick={exportDiagnostics}
            >
              {t("exportDiagnostics")}
            </button>
          </div>
          {result && (
            <button
              type="button"
              className={failed ? "tool-result error" : "tool-result"}
              onClick={failed ? undefined : () => showResult(result, true)}
            >
              {result}
            </button>
          )}
        </div>
      </section>
      {history.length > 0 && (
        <RecentProcessing t={t} locale={locale} history={history} onClear={clearHistory} />
      )}
      {/* Room to scroll the list clear of the update box that floats over the stage's corner. */}
      <div className="about-clearance" aria-hidden="true" />
      <UpdatePanel
        t={t}
        version={version}
        state={updates.state}
        onCheck={updates.check}
        onDownload={updates.download}
      />
    </>
  );
}

function RecentProcessing(props: {
  t: Translate;
  locale: Locale;
  history: readonly HistoryEntry[];
  onClear: () => void;
}) {
  const { t, locale } = props;
  return (
    <section className="history-panel" aria-label={t("recentProcessing")}>
      <div className="history-head">
        <strong>{t("recentProcessing")}</strong>
        <button type="button" className="history-clear" onClick={props.onClear}>
          {t("clearHistory")}
        </button>
      </div>
      {recentBatches(props.history).map((entry) => (
        <div className="history-row" key={entry.id}>
          <span className="history-time">{historyTime(entry.at, locale)}</span>
          <strong className="history-count">{t("historySucceeded", entry.succeeded, entry.files)}</strong>
          <span className="history-sizes">
            {formatBytes(entry.inputBytes)} → {formatBytes(entry.outputBytes)}
          </span>
          <span className="history-mode">{historyMode(entry.mode)}</span>
        </div>
      ))}
    </section>
  );
}
