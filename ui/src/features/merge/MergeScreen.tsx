import { ToolPanel } from "../../components/tools/ToolPanel";
import { useT } from "../../i18n";
import type { ScreenViewProps } from "../../lib/screen";
import { useQueueFiles } from "../../state/PageState";
import { useMerge } from "./useMerge";

// Merge: every queued file in queue order; the lines can be dragged, or moved with their buttons,
// to change that order.
export function MergeScreen({ screen }: ScreenViewProps) {
  const t = useT();
  const merge = useMerge();
  const { dispatch } = useQueueFiles();
  if (screen !== "merge") return null;
  const drag = {
    dragged: merge.draggedLine,
    onStart: merge.setDraggedLine,
    onDrop: (target: number) => {
      if (merge.draggedLine !== null) dispatch({ type: "move", from: merge.draggedLine, to: target });
      merge.setDraggedLine(null);
    },
    // A drag let go anywhere else ends too, so no line stays dimmed.
    onEnd: () => merge.setDraggedLine(null),
    onMove: (from: number, to: number) => dispatch({ type: "move", from, to }),
  };
  return (
    <ToolPanel
      title={t("mergePdf")}
      help={t("mergeHelp")}
      minimumRows={2}
      drag={drag}
      onRun={() => void merge.runMerge()}
    >
      <label className="tool-field inline">
        <span>{t("outputFilename")}</span>
        <input
          type="text"
          value={merge.mergeName}
          placeholder="merged.pdf"
          onChange={(event) => merge.setMergeName(event.target.value)}
        />
      </label>
    </ToolPanel>
  );
}
