import { pick } from "../i18n";
import { ToolPanel } from "../components/tools/ToolPanel";
import type { SplitMode } from "../logic/pageList";
import type { ToolScreensState } from "../state/toolScreens";
import { panelProps, type ToolScreenProps } from "./toolScreenProps";
import "../styles/tools.css";

interface Props extends ToolScreenProps {
  screens: ToolScreensState;
}

// Split: the queue's first file, one file per page, per N pages, or by typed ranges.
export function SplitScreen(props: Props) {
  const { t, locale, screens } = props;
  const modes: [SplitMode, string][] = [
    ["each", pick(locale, "One file per page", "每页一个文件")],
    ["fixed", pick(locale, "Every N pages", "每 N 页一个文件")],
    ["ranges", pick(locale, "Custom ranges", "自定义范围")],
  ];
  return (
    <ToolPanel
      {...panelProps(props)}
      title={t.splitPdf}
      help={t.splitHelp}
      minimumRows={1}
      onRun={() => void screens.runSplit(props.context, t.invalidPageRange)}
    >
      <div className="split-modes" role="group" aria-label={t.splitPdf}>
        {modes.map(([mode, label]) => (
          <button
            key={mode}
            type="button"
            className={screens.splitMode === mode ? "split-mode active" : "split-mode"}
            aria-pressed={screens.splitMode === mode}
            onClick={() => screens.setSplitMode(mode)}
          >
            {label}
          </button>
        ))}
      </div>
      {screens.splitMode === "fixed" && (
        <label className="tool-field inline">
          <span>{pick(locale, "Pages per file", "每个文件页数")}</span>
          <input
            type="number"
            className="narrow"
            min={1}
            max={999}
            value={screens.pagesPerFile}
            onChange={(event) => screens.typePagesPerFile(event.target.value)}
          />
        </label>
      )}
      {screens.splitMode === "ranges" && (
        <input
          type="text"
          className="tool-wide-input"
          aria-label={pick(locale, "Custom ranges", "自定义范围")}
          placeholder={t.optionalRange}
          value={screens.rangesText}
          onChange={(event) => screens.setRangesText(event.target.value)}
        />
      )}
    </ToolPanel>
  );
}
