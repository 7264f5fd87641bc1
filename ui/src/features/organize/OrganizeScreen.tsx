import { ToolPanel } from "../../components/tools/ToolPanel";
import { useT } from "../../i18n";
import type { ScreenViewProps } from "../../lib/screen";
import { useOutputFolder, useTools } from "../../state/PageState";
import { PageGrid } from "./PageGrid";
import { useOrganizer } from "./useOrganizer";
import "./organize.css";

// Organise: the pages of the queue's first file as chips to move, turn and delete; the
// watermark and page-number stamps of the same file.
export function OrganizeScreen({ screen }: ScreenViewProps) {
  const t = useT();
  const organizer = useOrganizer(screen);
  const { outputDir } = useOutputFolder();
  const { busy } = useTools();
  if (screen !== "organize") return null;
  const { arrangement, dispatch, thumbnails } = organizer;
  const { order } = arrangement;
  return (
    <ToolPanel
      title={t("organizePages")}
      help={t("organizeHelp")}
      minimumRows={1}
      onRun={() => void organizer.runOrganize()}
    >
      {arrangement.count > 0 && (
        <>
          <div className="watermark-tools">
            <input
              type="text"
              maxLength={120}
              aria-label={t("watermarkText")}
              placeholder={t("watermarkText")}
              value={organizer.watermarkText}
              onChange={(event) => organizer.setWatermarkText(event.target.value)}
            />
            <button
              type="button"
              className="tool-button blue"
              disabled={outputDir === "" || organizer.watermarkText.trim() === "" || busy}
              onClick={() => void organizer.addWatermark()}
            >
              {t("addWatermark")}
            </button>
          </div>
          <div className="organizer-actions">
            <button
              type="button"
              className="tool-button"
              disabled={arrangement.undo.length === 0}
              onClick={() => dispatch({ type: "undo" })}
            >
              {t("undo")}
            </button>
            <button type="button" className="tool-button" onClick={() => dispatch({ type: "reset" })}>
              {t("resetOrder")}
            </button>
            <button
              type="button"
              className="tool-button"
              disabled={outputDir === "" || busy}
              onClick={() => void organizer.addPageNumbers()}
            >
              {t("addPageNumbers")}
            </button>
            <span className="kept-count">{t("pagesKept", order.length, arrangement.count)}</span>
          </div>
          <PageGrid t={t} arrangement={arrangement} thumbnails={thumbnails} dispatch={dispatch} />
        </>
      )}
    </ToolPanel>
  );
}
