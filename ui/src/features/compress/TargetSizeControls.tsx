import { Target } from "lucide-react";
import "../../styles/tools.css";
import { pick, type Locale } from "../../i18n";

interface Props {
  locale: Locale;
  text: string;
  disabled: boolean;
  onText: (text: string) => void;
  onCompress: () => void;
}

// The target-size field of the Advanced panel and its button.
export function TargetSizeControls({ locale, text, disabled, onText, onCompress }: Props) {
  return (
    <div className="advanced-field target-size" role="group">
      <label className="field-label" htmlFor="target-size-input">
        {pick(locale, "Target size (MB)", "目标大小（MB）")}
      </label>
      <div className="target-size-row">
        <input
          id="target-size-input"
          type="number"
          min={0.1}
          step={0.1}
          placeholder={pick(locale, "e.g. 10", "例如 10")}
          value={text}
          onChange={(event) => onText(event.target.value)}
        />
        <button type="button" className="target-size-button" disabled={disabled} onClick={onCompress}>
          <Target size={15} aria-hidden="true" />
          {pick(locale, "Compress to target", "压缩到目标大小")}
        </button>
      </div>
    </div>
  );
}
