import { useLayoutEffect, useRef, useState, type Dispatch, type RefObject } from "react";
import { useVirtualRows } from "../../components/virtualRows";
import type { Translate } from "../../i18n";
import { rotationOf, type Arrangement, type OrganizerAction } from "./organizer";
import { PageChip } from "./PageChip";

// The chip sizes of organizer.css: columns at least this wide, this far apart, every chip this
// high, and the grid's padding.
const MIN_COLUMN = 94;
const GAP = 10;
const CHIP_HEIGHT = 176;
const PADDING = 10;
const OVERSCAN_ROWS = 3;

// How many columns of at least MIN_COLUMN pixels fit across the element, following its width.
function useColumns(element: RefObject<HTMLElement | null>): number {
  const [columns, setColumns] = useState(1);
  useLayoutEffect(() => {
    const target = element.current;
    if (!target) return;
    const measure = () => {
      const width = target.clientWidth - 2 * PADDING;
      setColumns(Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP))));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(target);
    return () => observer.disconnect();
  }, [element]);
  return columns;
}

interface Props {
  t: Translate;
  arrangement: Arrangement;
  thumbnails: Readonly<Record<number, string>>;
  dispatch: Dispatch<OrganizerAction>;
}

// The chips of the page order, row by row as many as fit across; only the rows in view are
// drawn, so a document of thousands of pages opens, scrolls and rearranges at once.
export function PageGrid({ t, arrangement, thumbnails, dispatch }: Props) {
  const { order } = arrangement;
  const scroller = useRef<HTMLDivElement>(null);
  const columns = useColumns(scroller);
  const { rows, spacing } = useVirtualRows(scroller, {
    count: Math.ceil(order.length / columns),
    rowHeight: CHIP_HEIGHT + GAP,
    padding: PADDING,
    overscan: OVERSCAN_ROWS,
  });
  const first = rows.length > 0 ? rows[0].index * columns : 0;
  const end = rows.length > 0 ? Math.min(order.length, (rows[rows.length - 1].index + 1) * columns) : 0;
  const shown = order.slice(first, end);
  return (
    <div className="page-organizer" ref={scroller}>
      <ol
        className="page-grid"
        style={{ ...spacing, gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
      >
        {shown.map((page, offset) => {
          const index = first + offset;
          return (
            <PageChip
              key={page}
              t={t}
              page={page}
              index={index}
              rotation={rotationOf(arrangement, page)}
              thumbnail={thumbnails[page]}
              first={index === 0}
              last={index === order.length - 1}
              onlyOne={order.length <= 1}
              dispatch={dispatch}
            />
          );
        })}
      </ol>
    </div>
  );
}
