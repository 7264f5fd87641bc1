import { X } from "lucide-react";
import { pick, type Locale } from "../i18n";
import type { Comparison } from "../state/targetCompare";
import "../styles/comparison.css";

interface Props {
  locale: Locale;
  comparison: Comparison;
  onClose: () => void;
}

function Cell({ picture, locale }: { picture: string | null | undefined; locale: Locale }) {
  return (
    <div className="comparison-cell">
      {picture ? (
        <img src={picture} alt="" decoding="async" />
      ) : (
        <span className="comparison-missing">{pick(locale, "Preview unavailable", "暂无预览")}</span>
      )}
    </div>
  );
}

// The first pages of a compressed row before and after, side by side, paired by position.
export function ComparisonDialog({ locale, comparison, onClose }: Props) {
  const title = pick(locale, "Before / after comparison", "压缩前后对比");
  const blocks = Math.max(comparison.before.length, comparison.after.length);
  return (
    <div
      className="comparison-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="comparison-dialog" role="dialog" aria-modal="true" aria-label={title}>
        <header className="comparison-head">
          <div>
            <strong>{title}</strong>
            <span>{comparison.name}</span>
          </div>
          <button type="button" className="icon-button" aria-label={pick(locale, "Close", "关闭")} onClick={onClose} autoFocus>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <div className="comparison-columns">
          <span>{pick(locale, "Original", "原始文件")}</span>
          <span>{pick(locale, "Compressed", "压缩后")}</span>
        </div>
        <div className="comparison-pages">
          {Array.from({ length: blocks }, (_, i) => (
            <div className="comparison-block" key={i}>
              <Cell picture={comparison.before[i]} locale={locale} />
              <Cell picture={comparison.after[i]} locale={locale} />
              <span className="comparison-page">{pick(locale, `Page ${i + 1}`, `第 ${i + 1} 页`)}</span>
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
