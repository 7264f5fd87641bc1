import { pick } from "../i18n";
import { PageGrid } from "../components/tools/PageGrid";
import { ToolPanel } from "../components/tools/ToolPanel";
import type { OrganizerState } from "../state/organizer";
import { panelProps, type ToolScreenProps } from "./toolScreenProps";
import "../styles/tools.css";
import "../styles/organizer.css";

interface Props extends ToolScreenProps {
  organizer: OrganizerState;
}

// Organise: the pages of the queue's first file as chips to move, turn and delete; the
// watermark and page-number stamps of the same file.
export function OrganizeScreen(props: Props) {
  const { t, locale, organizer, busy, outputDir } = props;
  const { arrangement, dispatch, thumbnails } = organizer;
  const { order } = arrangement;
  return (
    <ToolPanel
      {...panelProps(props)}
      title={t.organizePages}
      help={t.organizeHelp}
      minimumRows={1}
      onRun={() => void organizer.runOrganize(props.context)}
    >
      {arrangement.count > 0 && (
        <>
          <div className="watermark-tools">
            <input
              type="text"
              maxLength={120}
              aria-label={pick(locale, "Watermark text", "英文水印文字")}
              placeholder={pick(locale, "Watermark text", "英文水印文字")}
              value={organizer.watermarkText}
              onChange={(event) => organizer.setWatermarkText(event.target.value)}
            />
            <button
              type="button"
              className="tool-button blue"
              disabled={outputDir === "" || organizer.watermarkText.trim() === "" || busy}
              onClick={() => void organizer.addWatermark(props.context)}
            >
              {pick(locale, "Add watermark", "添加水印")}
            </button>
          </div>
          <div className="organizer-actions">
            <button
              type="button"
              className="tool-button"
              disabled={arrangement.undo.length === 0}
              onClick={() => dispatch({ type: "undo" })}
            >
              {pick(locale, "Undo", "撤销")}
            </button>
            <button type="button" className="tool-button" onClick={() => dispatch({ type: "reset" })}>
              {pick(locale, "Reset order", "恢复原顺序")}
            </button>
            <button
              type="button"
              className="tool-button"
              disabled={outputDir === "" || busy}
              onClick={() => void organizer.addPageNumbers(props.context)}
            >
              {pick(locale, "Add page numbers", "添加页码")}
            </button>
            <span className="kept-count">
              {pick(
                locale,
                `${order.length}/${arrangement.count} pages kept`,
                `保留 ${order.length}/${arrangement.count} 页`,
              )}
            </span>
          </div>
          <PageGrid locale={locale} arrangement={arrangement} thumbnails={thumbnails} dispatch={dispatch} />
        </>
      )}
    </ToolPanel>
  );
}
