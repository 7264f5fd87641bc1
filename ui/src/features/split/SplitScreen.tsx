import { ToolPanel } from "../../components/tools/ToolPanel";
import { useT, type TextKey } from "../../i18n";
import type { ScreenViewProps } from "../../lib/screen";
import type { SplitMode } from "./pageList";
import { useSplit } from "./useSplit";
import "./split.css";

const MODES: readonly [SplitMode, TextKey][] = [
  ["each", "oneFilePerPage"],
  ["fixed", "everyNPages"],
  ["ranges", "customRanges"],
];

// Split: the queue's first file, one file per page, per N pages, or by typed ranges.
export function SplitScreen({ screen }: ScreenViewProps) {
  const t = useT();
  const split = useSplit();
  if (screen !== "split") return null;
  return (
    <ToolPanel
      title={t("splitPdf")}
      help={t("splitHelp")}
      minimumRows={1}
      onRun={() => void split.runSplit()}
    >
      <div className="split-modes" role="group" aria-label={t("splitPdf")}>
        {MODES.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            className={split.splitMode === mode ? "split-mode active" : "split-mode"}
            aria-pressed={split.splitMode === mode}
            onClick={() => split.setSplitMode(mode)}
          >
            {t(label)}
          </button>
        ))}
      </div>
      {split.splitMode === "fixed" && (
        <label className="tool-field inline">
          <span>{t("pagesPerFile")}</span>
          <input
            type="number"
            className="narrow"
            min={1}
            max={999}
            value={split.pagesPerFile}
            onChange={(event) => split.typePagesPerFile(event.target.value)}
          />
        </label>
      )}
      {split.splitMode === "ranges" && (
        <input
          type="text"
          className="tool-wide-input"
          aria-label={t("customRanges")}
          placeholder={t("optionalRange")}
          value={split.rangesText}
          onChange={(event) => split.setRangesText(event.target.value)}
        />
      )}
    </ToolPanel>
  );
}
