import { FolderOpen, SlidersHorizontal, X, Zap } from "lucide-react";
import { memo } from "react";
import type { Translate } from "../../i18n";
import { compressBlockers } from "./dock";

const QUALITY_WORDS = ["high", "balanced", "smallest"] as const;

export interface ActionDockProps {
  t: Translate;
  quality: string;
  advancedEnabled: boolean;
  outputDir: string;
  queueLength: number;
  running: boolean;
  cancelPending: boolean;
  onQuality: (word: string) => void;
  onToggleAdvanced: () => void;
  onPickOutput: () => void;
  onCompress: () => void;
  onCancel: () => void;
}

// Drawn again only when what it shows changes (its handlers keep their identity).
export const ActionDock = memo(function ActionDock(props: ActionDockProps) {
  const { t, running } = props;
  const blockers = compressBlockers(t, props.queueLength, props.outputDir);
  return (
    <section className="action-dock">
      <div className="quality-block">
        <div className="quality-head">
          <span className="dock-label">{t("compressionLevel")}</span>
          <button
            type="button"
            className={props.advancedEnabled ? "advanced-toggle active" : "advanced-toggle"}
            aria-pressed={props.advancedEnabled}
            disabled={running}
            onClick={props.onToggleAdvanced}
          >
            <SlidersHorizontal size={13} aria-hidden="true" />
            {t("advanced")}
          </button>
        </div>
        <div className="quality-segments" role="group" aria-label={t("compressionLevel")}>
          {QUALITY_WORDS.map((word) => (
            <button
              key={word}
              type="button"
              className={props.quality === word ? "segment active" : "segment"}
              aria-pressed={props.quality === word}
              disabled={running || props.advancedEnabled}
              onClick={() => props.onQuality(word)}
            >
              {t(word)}
            </button>
          ))}
        </div>
      </div>
      <button type="button" className="output-picker" disabled={running} onClick={props.onPickOutput}>
        <span className="output-icon" aria-hidden="true">
          <FolderOpen size={17} />
        </span>
        <span className="output-text">
          <small>{t("outputFolder")}</small>
          <span title={props.outputDir || undefined}>{props.outputDir || t("chooseFolder")}</span>
        </span>
      </button>
      {running ? (
        <button
          type="button"
          className="main-button cancel"
          disabled={props.cancelPending}
          onClick={props.onCancel}
        >
          <X size={18} aria-hidden="true" />
          <span>{props.cancelPending ? t("cancelling") : t("cancel")}</span>
        </button>
      ) : (
        <button
          type="button"
          className="main-button"
          disabled={blockers.length > 0}
          title={blockers.length > 0 ? blockers.join(" · ") : undefined}
          onClick={props.onCompress}
        >
          <Zap size={18} aria-hidden="true" />
          <span>{t("compressFiles", props.queueLength)}</span>
        </button>
      )}
    </section>
  );
});
