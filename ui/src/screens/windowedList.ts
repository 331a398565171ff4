// Lists that can hold thousands of items (entries, groups, health findings) draw only the rows in
// view and a few beyond, through TanStack Virtual; the markup of each row stays our own.
import { useCallback, useRef, type CSSProperties } from "react";
import {
  defaultRangeExtractor,
  measureElement,
  observeElementOffset,
  observeElementRect,
  useVirtualizer,
  type Range,
  type VirtualItem,
  type Virtualizer,
} from "@tanstack/react-virtual";

/** Rows drawn beyond each edge of the view, so that a quick scroll or the Tab key finds them ready. */
export const OVERSCAN = 8;

/** The height taken for a list that has no layout yet (a hidden pane, a document without layout). */
export const UNLAID_HEIGHT = 800;

export interface WindowedListOptions {
  count: number;
  scrollElement: () => HTMLElement | null;
  /** The height of a row before any has been measured. */
  rowHeight: number;
  /** A row's key; a new function makes every row's place be worked out again, so keep it while the rows stay. */
  keyOf: (index: number) => string;
  /** Indexes drawn wherever the view is: the selected row, the focused one. Others are ignored. */
  keep?: readonly number[];
  gap?: number;
}

export interface WindowedList {
  virtualizer: Virtualizer<HTMLElement, HTMLElement>;
  items: VirtualItem[];
  /** The style of the element that holds the rows: as tall as all of them. */
  bodyStyle: CSSProperties;
  /** The ref for a drawn row, which measures it (it needs `data-index`). */
  measure: (el: HTMLElement | null) => void;
}

/** The style of a drawn row at `start` pixels from the top of the rows. */
export const rowPlacement = (start: number): CSSProperties => ({
  position: "absolute",
  top: 0,
  left: 0,
  width: "100%",
  transform: `translateY(${start}px)`,
});

/**
 * The scroll position, also read again whenever the element's size changes: a list shown again
 * after being hidden keeps its position without a scroll event, and would draw the rows of the
 * position read while it was hidden.
 */
const observeOffset: typeof observeElementOffset = (instance, cb) => {
  const stop = observeElementOffset(instance, cb);
  const element = instance.scrollElement;
  const Observer = instance.targetWindow?.ResizeObserver;
  if (!element || !Observer) return stop;
  const resized = new Observer(() => cb(element.scrollTop, false));
  resized.observe(element);
  return () => {
    stop?.();
    resized.disconnect();
  };
};

/** The size of a scroll element, with a height of 0 read as "not laid out yet". */
const observeLaidOut: typeof observeElementRect = (instance, cb) =>
  observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : { width: rect.width, height: UNLAID_HEIGHT }));

export function useWindowedList(o: WindowedListOptions): WindowedList {
  // Rows not yet drawn are taken to be as tall as the last one measured.
  const typical = useRef(o.rowHeight);
  const keep = (o.keep ?? []).filter((i) => i >= 0 && i < o.count);
  const keepKey = keep.join(",");
  const rangeExtractor = useCallback(
    (range: Range) => {
      const shown = defaultRangeExtractor(range);
      if (keepKey === "") return shown;
      const all = new Set([...shown, ...keepKey.split(",").map(Number)]);
      return all.size === shown.length ? shown : [...all].sort((a, b) => a - b);
    },
    [keepKey],
  );
  const virtualizer = useVirtualizer<HTMLElement, HTMLElement>({
    count: o.count,
    getScrollElement: o.scrollElement,
    estimateSize: () => typical.current,
    getItemKey: o.keyOf,
    overscan: OVERSCAN,
    rangeExtractor,
    gap: o.gap ?? 0,
    observeElementRect: observeLaidOut,
    observeElementOffset: observeOffset,
    // A row without layout (its pane hidden) keeps the height it had: taken as 0, every row
    // would fit in the view and all would be drawn.
    measureElement: (el, entry, instance) => {
      const size = measureElement(el, entry, instance);
      if (size > 0) {
        typical.current = size;
        return size;
      }
      return instance.itemSizeCache.get(instance.options.getItemKey(instance.indexFromElement(el))) ?? typical.current;
    },
  });
  const measure = useCallback((el: HTMLElement | null) => virtualizer.measureElement(el), [virtualizer]);
  return {
    virtualizer,
    items: virtualizer.getVirtualItems(),
    bodyStyle: { position: "relative", height: virtualizer.getTotalSize(), flex: "none" },
    measure,
  };
}
