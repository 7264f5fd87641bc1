// Long lists draw only the rows that can be seen, plus a margin on each side, inside their own
// scrolling element; the list element inside it gets padding above and below that stands in for
// the rows not drawn, so the scroll bar reads as for the whole list. (The padding cannot sit on
// the scrolling element itself: a box is never shorter than its own padding.) Rows have one
// fixed height, so nothing is measured.
import { observeElementRect, useVirtualizer, type VirtualItem } from "@tanstack/react-virtual";
import type { CSSProperties, RefObject } from "react";

export interface VirtualRowsOptions {
  count: number;
  // Height of one row, the gap to the next included, in CSS pixels.
  rowHeight: number;
  // Space above the first row and below the last.
  padding: number;
  // Rows drawn beyond each edge of the visible part: a short list is drawn whole, and a scroll
  // shows rows that are already there.
  overscan: number;
  // False to draw no rows yet, the list keeping its whole height (true when absent).
  drawn?: boolean;
}

export interface VirtualRows {
  // The rows to draw, in order; `index` is the row's place in the whole list. Rows are known by
  // their index here: the caller keys its elements by what the row shows.
  rows: VirtualItem[];
  // The list element's padding, standing in for the rows above and below.
  spacing: CSSProperties;
}

// `scroller` is the scrolling element's ref.
// What a list assumes of its size until it has one: about a window's worth of rows.
const ASSUMED_SIZE = { width: 800, height: 600 };

export function useVirtualRows(
  scroller: RefObject<HTMLElement | null>,
  options: VirtualRowsOptions,
): VirtualRows {
  const virtualizer = useVirtualizer({
    count: options.count,
    getScrollElement: () => scroller.current,
    // A list on a hidden screen measures nothing; it keeps drawing the rows of its last size
    // (or of a window's, before it had one), so that they are there the moment it shows again.
    initialRect: ASSUMED_SIZE,
    observeElementRect: (instance, changed) =>
      observeElementRect(instance, (rect) => {
        if (rect.width > 0 && rect.height > 0) changed(rect);
      }),
    estimateSize: () => options.rowHeight,
    paddingStart: options.padding,
    paddingEnd: options.padding,
    overscan: options.overscan,
  });
  const rows = options.drawn === false ? [] : virtualizer.getVirtualItems();
  const total = virtualizer.getTotalSize();
  const first = rows[0];
  const last = rows[rows.length - 1];
  const spacing: CSSProperties =
    first && last
      ? { paddingTop: first.start, paddingBottom: total - last.end }
      : { paddingTop: options.padding, paddingBottom: total - options.padding };
  return { rows, spacing };
}
