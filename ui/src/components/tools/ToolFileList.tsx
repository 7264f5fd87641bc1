import { useRef, type DragEvent } from "react";
import { pick, type Locale } from "../../i18n";
import type { FilePasswords } from "../../logic/passwords";
import type { QueueItem } from "../../logic/queue";
import { useVirtualRows } from "../virtualRows";

// A line's height in tools.css, the gap under it included, and the list's padding.
const LINE_HEIGHT = 48;
const LIST_PADDING = 4;
const OVERSCAN = 10;

// Drag reorder of the lines (the merge screen only).
export interface LineDrag {
  dragged: number | null;
  onStart: (index: number) => void;
  // A drop of the dragged line on line `index`.
  onDrop: (index: number) => void;
  onEnd: () => void;
}

interface Props {
  locale: Locale;
  queue: readonly QueueItem[];
  filePasswords: FilePasswords;
  onFilePassword: (path: string, password: string) => void;
  drag?: LineDrag;
}

// The queue as a numbered list, each line with the file's own password field. Only the lines in
// view are drawn, so a queue of thousands of files opens and scrolls at once; each line says its
// place in the whole list.
export function ToolFileList({ locale, queue, filePasswords, onFilePassword, drag }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const { rows, spacing } = useVirtualRows(scroller, {
    count: queue.length,
    rowHeight: LINE_HEIGHT,
    padding: LIST_PADDING,
    overscan: OVERSCAN,
  });
  if (queue.length === 0) return null;
  const placeholder = pick(locale, "Password (if any)", "密码（如有）");
  return (
    <div className="tool-file-summary" ref={scroller}>
      <ol className="tool-file-rows" style={spacing}>
        {rows.map(({ index }) => {
          const item = queue[index];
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
              className={["tool-file", drag ? "draggable" : "", dragging ? "dragging" : ""].filter(Boolean).join(" ")}
              data-path={item.path}
              aria-posinset={index + 1}
              aria-setsize={queue.length}
              {...handlers}
            >
              <span className="tool-file-name" title={item.path}>
                {drag ? "⋮⋮ " : ""}
                {index + 1}. {item.name}
              </span>
              <input
                type="password"
                autoComplete="off"
                placeholder={placeholder}
                aria-label={`${placeholder} · ${item.name}`}
                value={filePasswords[item.path] ?? ""}
                onChange={(event) => onFilePassword(item.path, event.target.value)}
              />
            </li>
          );
        })}
      </ol>
    </div>
  );
}
