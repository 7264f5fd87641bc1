import { Target } from "lucide-react";
import type { Translate } from "../../i18n";

interface Props {
  t: Translate;
  text: string;
  disabled: boolean;
  onText: (text: string) => void;
  onCompress: () => void;
}

// The target-size field of the Advanced panel and its button.
export function TargetSizeControls({ t, text, disabled, onText, onCompress }: Props) {
  return (
    <div className="advanced-field target-size" role="group">
      <label className="field-label" htmlFor="target-size-input">
        {t("targetSize")}
      </label>
      <div className="target-size-row">
        <input
          id="target-size-input"
          type="number"
          min={0.1}
          step={0.1}
          placeholder={t("targetSizeExample")}
          value={text}
          onChange={(event) => onText(event.target.value)}
        />
        <button type="button" className="target-size-button" disabled={disabled} onClick={onCompress}>
          <Target size={15} aria-hidden="true" />
          {t("compressToTarget")}
        </button>
      </div>
    </div>
  );
}
