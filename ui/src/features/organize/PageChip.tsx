import { memo, type Dispatch } from "react";
import { pick, type Locale } from "../../i18n";
import type { Angle, OrganizerAction } from "../../logic/organizer";

interface Props {
  locale: Locale;
  page: number;
  index: number;
  rotation: Angle;
  thumbnail: string | undefined;
  first: boolean;
  last: boolean;
  onlyOne: boolean;
  dispatch: Dispatch<OrganizerAction>;
}

// One page of the organiser: its picture turned by its rotation (or its number), its caption
// and the move, rotate and delete buttons. Memoised: a change re-renders only the chips whose
// page, place or rotation changed, so long documents stay quick.
export const PageChip = memo(function PageChip({ locale, page, index, rotation, thumbnail, first, last, onlyOne, dispatch }: Props) {
  const caption = pick(locale, `Page ${page} · ${rotation}°`, `第 ${page} 页 · ${rotation}°`);
  return (
    <li className="page-chip" data-page={page}>
      <div className="page-chip-picture">
        {thumbnail !== undefined ? (
          <img
            src={thumbnail}
            alt={pick(locale, `Page ${page} preview`, `第 ${page} 页预览`)}
            decoding="async"
            // Turned sideways, a portrait picture is shrunk to stay inside its chip.
            style={{ transform: `rotate(${rotation}deg)${rotation % 180 === 0 ? "" : " scale(0.75)"}` }}
          />
        ) : (
          <span className="page-chip-number">{page}</span>
        )}
      </div>
      <span className="page-chip-caption">{caption}</span>
      <div className="page-chip-buttons">
        <button
          type="button"
          aria-label={pick(locale, `Move page ${page} left`, `第 ${page} 页左移`)}
          disabled={first}
          onClick={() => dispatch({ type: "move", index, direction: -1 })}
        >
          ←
        </button>
        <button
          type="button"
          aria-label={pick(locale, `Rotate page ${page}`, `旋转第 ${page} 页`)}
          onClick={() => dispatch({ type: "rotate", page })}
        >
          ↻
        </button>
        <button
          type="button"
          aria-label={pick(locale, `Move page ${page} right`, `第 ${page} 页右移`)}
          disabled={last}
          onClick={() => dispatch({ type: "move", index, direction: 1 })}
        >
          →
        </button>
        <button
          type="button"
          className="delete"
          aria-label={pick(locale, `Delete page ${page}`, `删除第 ${page} 页`)}
          disabled={onlyOne}
          onClick={() => dispatch({ type: "delete", page })}
        >
          ×
        </button>
      </div>
    </li>
  );
});
