import { memo, type Dispatch } from "react";
import type { Translate } from "../../i18n";
import type { Angle, OrganizerAction } from "./organizer";

interface Props {
  t: Translate;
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
export const PageChip = memo(function PageChip({
  t,
  page,
  index,
  rotation,
  thumbnail,
  first,
  last,
  onlyOne,
  dispatch,
}: Props) {
  const caption = t("pageCaption", page, rotation);
  return (
    <li className="page-chip" data-page={page}>
      <div className="page-chip-picture">
        {thumbnail !== undefined ? (
          <img
            src={thumbnail}
            alt={t("pagePreview", page)}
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
          aria-label={t("movePageLeft", page)}
          disabled={first}
          onClick={() => dispatch({ type: "move", index, direction: -1 })}
        >
          ←
        </button>
        <button
          type="button"
          aria-label={t("rotatePage", page)}
          onClick={() => dispatch({ type: "rotate", page })}
        >
          ↻
        </button>
        <button
          type="button"
          aria-label={t("movePageRight", page)}
          disabled={last}
          onClick={() => dispatch({ type: "move", index, direction: 1 })}
        >
          →
        </button>
        <button
          type="button"
          className="delete"
          aria-label={t("deletePage", page)}
          disabled={onlyOne}
          onClick={() => dispatch({ type: "delete", page })}
        >
          ×
        </button>
      </div>
    </li>
  );
});
