// The About screen: the version and what the program keeps, the output folder and the
// diagnostics export, the shared result line, and the recent batches.
import { Folder, ShieldCheck } from "lucide-react";
import type { HistoryEntry } from "../logic/history";
import { formatBytes } from "../logic/format";
import { historyMode, historyTime, recentBatches } from "../logic/historyRows";
import { messagesFor, pick, type Locale } from "../i18n";
import { isErrorResult } from "../state/tools";
import "../styles/about.css";

export interface AboutProps {
  locale: Locale;
  version: string;
  outputDir: string;
  toolResult: string;
  history: readonly HistoryEntry[];
  onChooseOutputFolder: () => void;
  onExportDiagnostics: () => void;
  onOpenResult: (path: string) => void;
  onClearHistory: () => void;
}

export function About(props: AboutProps) {
  const { locale, version, outputDir, toolResult } = props;
  const t = messagesFor(locale);
  const failed = isErrorResult(toolResult);
  return (
    <>
      <section className="pdf-tool-panel">
        <div className="info-card about-card">
          <div className="info-card-icon active" aria-hidden="true">
            <ShieldCheck size={30} />
          </div>
          <h2>{pick(locale, "About Tarnwick", "关于 Tarnwick")}</h2>
          <p>
            {pick(
              locale,
              `Version ${version} · PDFs are processed locally. No uploads, ads, or automatic telemetry.`,
              `版本 ${version} · PDF 始终在本机处理，不上传文件，不包含广告或自动遥测。`,
            )}
          </p>
          <div className="legal-copy">
            <strong>{pick(locale, "Privacy", "隐私承诺")}</strong>
            <span>
              {pick(
                locale,
                "Only your settings are stored on this device. Diagnostics contain no PDF content or file paths.",
                "本机只保存界面语言、输出文件夹和压缩设置。诊断信息不包含 PDF 内容和文件路径。",
              )}
            </span>
          </div>
          <div className="tool-buttons">
            <button type="button" className="tool-button folder-button" onClick={props.onChooseOutputFolder}>
              <Folder size={15} aria-hidden="true" />
              <span>{outputDir || t.chooseFolder}</span>
            </button>
            <button
              type="button"
              className="tool-button primary export-button"
              disabled={!outputDir}
              onClick={props.onExportDiagnostics}
            >
              {pick(locale, "Export diagnostics", "导出诊断信息")}
            </button>
          </div>
          {toolResult && (
            <button
              type="button"
              className={failed ? "tool-result error" : "tool-result"}
              onClick={failed ? undefined : () => props.onOpenResult(toolResult)}
            >
              {toolResult}
            </button>
          )}
        </div>
      </section>
      {props.history.length > 0 && (
        <RecentProcessing locale={locale} history={props.history} onClear={props.onClearHistory} />
      )}
      {/* Room to scroll the list clear of the update box that floats over the stage's corner. */}
      <div className="about-clearance" aria-hidden="true" />
    </>
  );
}

function RecentProcessing(props: {
  locale: Locale;
  history: readonly HistoryEntry[];
  onClear: () => void;
}) {
  const { locale } = props;
  return (
    <section className="history-panel" aria-label={pick(locale, "Recent processing", "最近处理")}>
      <div className="history-head">
        <strong>{pick(locale, "Recent processing", "最近处理")}</strong>
        <button type="button" className="history-clear" onClick={props.onClear}>
          {pick(locale, "Clear history", "清除记录")}
        </button>
      </div>
      {recentBatches(props.history).map((entry) => (
        <div className="history-row" key={entry.id}>
          <span className="history-time">{historyTime(entry.at, locale)}</span>
          <strong className="history-count">
            {pick(
              locale,
              `${entry.succeeded}/${entry.files} succeeded`,
              `${entry.succeeded}/${entry.files} 成功`,
            )}
          </strong>
          <span className="history-sizes">
            {formatBytes(entry.inputBytes)} → {formatBytes(entry.outputBytes)}
          </span>
          <span className="history-mode">{historyMode(entry.mode)}</span>
        </div>
      ))}
    </section>
  );
}
