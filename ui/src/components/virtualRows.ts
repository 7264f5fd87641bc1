// Long lists draw only the rows that can be seen, plus a margin on each side, inside their own
// scrolling element; spacing above and below stands in for the rows that are not drawn, so the
// scroll bar reads as for the whole list. Rows have one fixed height, so nothing is measured.
import { useVirtualizer, type VirtualItem } from "@tanstack/react-virtual";
import { useRef, type CSSProperties } from "react";

export interface VirtualRowsOptions {
  count: number;
  // Height of one row, the gap to the next included, in CSS pixels.
  rowHeight: number;
  // The scrolling element's own padding above the first row and below the last.
  padding: number;
  // Rows drawn beyond each edge of the visible part: a short list is drawn whole, and a scroll
  // shows rows that are already there.
  overscan: number;
}

export interface VirtualRows<E extends HTMLElement> {
  // For the scrolling element.
  scroller: React.RefObject<E | null>;
  // The rows to draw, in order; `index` is the row's place in the whole list. Rows are known by
  // their index here: the caller keys its elements by what the row shows.
  rows: VirtualItem[];
  // The scrolling element's padding, standing in for the rows above and below.
  spacing: CSSProperties;
}

export function useVirtualRows<E extends HTMLElement>(options: VirtualRowsOptions): VirtualRows<E> {
  const scroller = useRef<E>(null);
  const virtualizer = useVirtualizer({
    count: options.count,
    getScrollElement: () => scroller.current,
    estimateSize: () => options.rowHeight,
    paddingStart: options.padding,
    paddingEnd: options.padding,
    overscan: options.overscan,
  });
  const rows = virtualizer.getVirtualItems();
  const total = virtualizer.getTotalSize();
  const first = rows[0];
  const last = rows[rows.length - 1];
  const spacing: CSSProperties =
    first && last
      ? { paddingTop: first.start, paddingBottom: total - last.end }
      : { paddingTop: options.padding, paddingBottom: total - options.padding };
  return { scroller, rows, spacing };
}
