// Lists that can hold thousands of items (entries, groups, health findings) draw only the rows in
// view and a few beyond, through TanStack Virtual; the markup of each row stays our own.
import { useCallback, useLayoutEffect, useRef, type CSSProperties } from "react";
import {
  defaultRangeExtractor,
  observeElementOffset,
  observeElementRect,
  useVirtualizer,
  type Key,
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
  /**
   * Rows take their elements over from rows that left the view: an item's `key` is then its
   * element's, held for as long as the item is drawn. For rows drawn from their props alone.
   */
  recycle?: boolean;
}

export interface WindowedList {
  virtualizer: Virtualizer<HTMLElement, HTMLElement>;
  /** The rows to draw, each with its index, place and the key to draw it under. */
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

/**
 * The items with their elements' keys: an item drawn before keeps its element, and a newly drawn
 * one takes the element of one that is no longer drawn, so that scrolling fills a few elements
 * anew instead of making new ones (and leaving the old for the collector).
 */
function recycled(items: VirtualItem[], before: ReadonlyMap<Key, number>, keep: (now: Map<Key, number>) => void) {
  const now = new Map<Key, number>();
  const taken: boolean[] = [];
  for (const item of items) {
    const slot = before.get(item.key);
    if (slot !== undefined) {
      now.set(item.key, slot);
      taken[slot] = true;
    }
  }
  let free = 0;
  const out = items.map((item) => {
    let slot = now.get(item.key);
    if (slot === undefined) {
      while (taken[free]) free++;
      slot = free;
      taken[slot] = true;
      now.set(item.key, slot);
    }
    return { ...item, key: slot };
  });
  keep(now);
  return out;
}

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
  });

  // A row is measured when it is drawn, and again when its element is given to another row; a row
  // without layout (its pane hidden) keeps the height it had: taken as 0, every row would fit in
  // the view and all would be drawn. Rows are not watched one by one for later changes: in
  // WebKitGTK a resize observer on every drawn row kept the page's memory growing with each row a
  // long scroll had drawn (some 12 KB a row). The first drawn row is measured again at every draw
  // instead, and a change of its height (fonts, zoom) measures them all.
  const measuredAs = useRef(new WeakMap<HTMLElement, Key>());
  const replacing = useRef(false);
  const place = useCallback(
    (el: HTMLElement) => {
      const index = virtualizer.indexFromElement(el);
      const key = virtualizer.options.getItemKey(index);
      measuredAs.current.set(el, key);
      const size = el.getBoundingClientRect().height;
      if (size <= 0) return;
      if (size !== typical.current) {
        typical.current = size;
        // The rows not yet drawn were placed at the old height: all are placed anew at this one,
        // once, where each row drawn later would move every row below it (a pass over the list).
        if (!replacing.current) {
          replacing.current = true;
          queueMicrotask(() => {
            replacing.current = false;
            virtualizer.measure({ keepMeasured: true });
          });
        }
      }
      // A row as tall as it was taken to be needs no entry of its own.
      if (size !== typical.current || virtualizer.itemSizeCache.has(key)) virtualizer.resizeItem(index, size);
    },
    [virtualizer],
  );
  const measure = useCallback(
    (el: HTMLElement | null) => {
      if (el) place(el);
    },
    [place],
  );
  useLayoutEffect(() => {
    const drawn = o.scrollElement()?.querySelectorAll<HTMLElement>("[data-index]") ?? [];
    drawn.forEach((el) => {
      if (measuredAs.current.get(el) !== virtualizer.options.getItemKey(virtualizer.indexFromElement(el))) place(el);
    });
    const first = drawn[0];
    if (!first) return;
    const size = first.getBoundingClientRect().height;
    const known = virtualizer.itemSizeCache.get(measuredAs.current.get(first) ?? "") ?? typical.current;
    if (size > 0 && size !== known) drawn.forEach(place);
  });

  const items = virtualizer.getVirtualItems();
  const slots = useRef(new Map<Key, number>());
  return {
    virtualizer,
    items: o.recycle ? recycled(items, slots.current, (now) => (slots.current = now)) : items,
    bodyStyle: { position: "relative", height: virtualizer.getTotalSize(), flex: "none" },
    measure,
  };
}
