import { ArrowDown, ArrowUp } from "lucide-react";
import { useDeferredValue, useLayoutEffect, useRef, useState, type DragEvent } from "react";
import { useT } from "../../i18n";
import { usePasswords, useQueueFiles } from "../../state/PageState";
import { useVirtualRows } from "../virtualRows";

// A line's height in tools.css, the gap under it included, and the list's padding.
const LINE_HEIGHT = 48;
const LIST_PADDING = 4;
// Lines drawn beyond each edge of the view: enough for a wheel's steps. Each line is made anew
// whenever a tool screen opens, with its password field and move buttons about two milliseconds
// under software rendering: with 10 each side, opening the merge screen on a long queue took a
// median of 65-68 ms, with 5 about 52-57.
const OVERSCAN = 5;

// Reordering of the lines (the merge screen only): by dragging a line onto another, or with each
// line's move buttons from the keyboard.
export interface LineDrag {
  dragged: number | null;
  onStart: (index: number) => void;
  // A drop of the dragged line on line `index`.
  onDrop: (index: number) => void;
  onEnd: () => void;
  // Takes line `from` out and puts it at `to` of the shortened list, as a drop there would.
  onMove: (from: number, to: number) => void;
}

interface Props {
  drag?: LineDrag;
}

type Step = -1 | 1;

// A file moved with its buttons, whose focus and announcement wait for the list's next render.
interface Moved {
  path: string;
  step: Step;
}

// The queue as a numbered list, each line with the file's own password field. Only the lines in
// view are drawn, so a queue of thousands of files opens and scrolls at once; each line says its
// place in the whole list.
export function ToolFileList({ drag }: Props) {
  const t = useT();
  const { files } = useQueueFiles();
  const { filePasswords, setFilePassword } = usePasswords();
  const scroller = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLOListElement>(null);
  const moved = useRef<Moved | null>(null);
  const [announcement, setAnnouncement] = useState("");

  // The moved line's element may have been taken out and put back, which loses the focus: give
  // it back to the button pressed, or to the other one when the line has reached that end.
  useLayoutEffect(() => {
    const last = moved.current;
    if (!last || !list.current) return;
    moved.current = null;
    const position = files.findIndex((item) => item.path === last.path);
    if (position < 0) return;
    // Only the lines in view are drawn: the moved one is found by its path, not its place.
    const line = Array.from(list.current.children).find(
      (element) => (element as HTMLElement).dataset.path === last.path,
    );
    const buttons = line?.querySelectorAll<HTMLButtonElement>(".tool-file-move button");
    if (buttons?.length === 2) {
      const pressed = buttons[last.step < 0 ? 0 : 1];
      (pressed.disabled ? buttons[last.step < 0 ? 1 : 0] : pressed).focus();
    }
    setAnnouncement(t("movedTo", files[position].name, position + 1, files.length));
  }, [files, t]);
  // A screen opens at once with its list empty, and its lines follow in a render that React
  // can interrupt: made in one piece they took 35-50 ms on a long queue, a frame missed by a
  // running batch's progress.
  const linesDrawn = useDeferredValue(true, false);
  const { rows, spacing } = useVirtualRows(scroller, {
    count: files.length,
    rowHeight: LINE_HEIGHT,
    padding: LIST_PADDING,
    overscan: OVERSCAN,
    drawn: linesDrawn,
  });

  if (files.length === 0) return null;
  const placeholder = t("passwordIfAny");
  const move = (index: number, step: Step) => {
    if (!drag) return;
    moved.current = { path: files[index].path, step };
    drag.onMove(index, index + step);
  };
  return (
    <div className="tool-file-summary" ref={scroller}>
      <ol className="tool-file-rows" style={spacing} ref={list}>
        {rows.map(({ index }) => {
          const item = files[index];
          const dragging = drag?.dragged === index;
          const handlers = drag && {
            draggable: true,
            onDragStart: (event: DragEvent) => {
              event.dataTransfer.effectAllowed = "move";
              // Some engines start a drag only when it carries data.
              event.dataTransfer.setData("text/plain", String(index));
              drag.onStart(index);
            },
            onDragOver: (event: DragEvent) => {
              if (drag.dragged !== null) event.preventDefault();
            },
            onDrop: (event: DragEvent) => {
              event.preventDefault();
              drag.onDrop(index);
            },
            onDragEnd: () => drag.onEnd(),
          };
          return (
            <li
              key={item.path}
              className={["tool-file", drag ? "draggable" : "", dragging ? "dragging" : ""]
                .filter(Boolean)
                .join(" ")}
              data-path={item.path}
              aria-posinset={index + 1}
              aria-setsize={files.length}
              {...handlers}
            >
              <span className="tool-file-name" title={item.path}>
                {drag ? "⋮⋮ " : ""}
                {index + 1}. {item.name}
              </span>
              {drag && (
                <span className="tool-file-move">
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={t("moveUp", item.name)}
                    title={t("moveUp", item.name)}
                    disabled={index === 0}
                    onClick={() => move(index, -1)}
                  >
                    <ArrowUp size={14} aria-hidden="true" />
                  </button>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={t("moveDown", item.name)}
                    title={t("moveDown", item.name)}
                    disabled={index === files.length - 1}
                    onClick={() => move(index, 1)}
                  >
                    <ArrowDown size={14} aria-hidden="true" />
                  </button>
                </span>
              )}
              <input
                type="password"
                autoComplete="off"
                placeholder={placeholder}
                aria-label={`${placeholder} · ${item.name}`}
                value={filePasswords[item.path] ?? ""}
                onChange={(event) => setFilePassword(item.path, event.target.value)}
              />
            </li>
          );
        })}
      </ol>
      {drag && (
        <p className="tool-file-announcement" aria-live="polite">
          {announcement}
        </p>
      )}
    </div>
  );
}
