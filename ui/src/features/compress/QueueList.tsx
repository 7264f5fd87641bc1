import { useCallback, useRef } from "react";
import type { Translate } from "../../i18n";
import { type BlockList, elementAt } from "../../lib/blockList";
import type { QueueItem } from "../../lib/queue";
import { useLatest } from "../../hooks/useLatest";
import { useVirtualRows } from "../../components/virtualRows";
import { QueueRow } from "./QueueRow";

// A row's height in queue.css, and the list's padding above and below.
const ROW_HEIGHT = 58;
const LIST_PADDING = 4;
// Rows drawn beyond each edge of the view: enough for a wheel's steps. A jump draws every row
// anew, and while a batch runs under software rendering the frame of a jump with 12 rows each
// side took about 130 ms, with 5 about 95.
const OVERSCAN = 5;

interface Props {
  t: Translate;
  queue: BlockList<QueueItem>;
  running: boolean;
  onOpenResult: (path: string, reveal: boolean) => void;
  onRemove: (path: string) => void;
  onCompare?: (item: QueueItem) => void;
}

// The rows of the queue in queue order, drawn only where they can be seen: a queue of ten
// thousand files costs a render no more than one that fills the card. For assistive technology
// it stays one list, each row saying its place in the whole.
export function QueueList({ t, queue, running, onOpenResult, onRemove, onCompare }: Props) {
  const scroller = useRef<HTMLDivElement>(null);
  const { rows, spacing } = useVirtualRows(scroller, {
    count: queue.length,
    rowHeight: ROW_HEIGHT,
    padding: LIST_PADDING,
    overscan: OVERSCAN,
  });
  // The rows are memoised; callbacks that keep their identity let a render of the card skip
  // every row whose item did not change.
  const latest = useLatest({ onOpenResult, onRemove, onCompare });
  const open = useCallback(
    (path: string, reveal: boolean) => latest.current.onOpenResult(path, reveal),
    [latest],
  );
  const remove = useCallback((path: string) => latest.current.onRemove(path), [latest]);
  const compare = useCallback((item: QueueItem) => latest.current.onCompare?.(item), [latest]);
  return (
    <div className="queue-list" ref={scroller}>
      <ul className="queue-rows" style={spacing}>
        {rows.map((row) => {
          const item = elementAt(queue, row.index);
          return (
            <QueueRow
              key={item.path}
              item={item}
              position={row.index + 1}
              setSize={queue.length}
              t={t}
              running={running}
              onOpenResult={open}
              onRemove={remove}
              onCompare={onCompare ? compare : undefined}
            />
          );
        })}
      </ul>
    </div>
  );
}
