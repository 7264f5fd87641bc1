import { pick } from "../i18n";
import { ToolPanel } from "../components/tools/ToolPanel";
import type { ToolScreensState } from "../state/toolScreens";
import { panelProps, type ToolScreenProps } from "./toolScreenProps";
import "../styles/tools.css";

interface Props extends ToolScreenProps {
  screens: ToolScreensState;
}

// Merge: every queued file in queue order; the lines can be dragged, or moved with their buttons,
// to change that order.
export function MergeScreen(props: Props) {
  const { t, locale, screens } = props;
  const drag = {
    dragged: screens.draggedLine,
    onStart: screens.setDraggedLine,
    onDrop: (target: number) => {
      if (screens.draggedLine !== null) {
        props.dispatchQueue({ type: "move", from: screens.draggedLine, to: target });
      }
      screens.setDraggedLine(null);
    },
    // A drag let go anywhere else ends too, so no line stays dimmed.
    onEnd: () => screens.setDraggedLine(null),
    onMove: (from: number, to: number) => props.dispatchQueue({ type: "move", from, to }),
  };
  return (
    <ToolPanel
      {...panelProps(props)}
      title={t.mergePdf}
      help={t.mergeHelp}
      minimumRows={2}
      drag={drag}
      onRun={() => void screens.runMerge(props.context)}
    >
      <label className="tool-field inline">
        <span>{pick(locale, "Output filename", "输出文件名")}</span>
        <input
          type="text"
          value={screens.mergeName}
          placeholder="merged.pdf"
          onChange={(event) => screens.setMergeName(event.target.value)}
        />
      </label>
    </ToolPanel>
  );
}
