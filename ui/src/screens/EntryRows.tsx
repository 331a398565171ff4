// The rows of the entry list: a listbox that draws only the rows in view (and the active row
// wherever it is), each option telling its place in the whole list. The list is one Tab stop: the
// focus stays on it, and the active row (the selected one, else the first) is named to screen
// readers as its active descendant and moved by the keys.
import { memo, useCallback, useEffect, useRef, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import type { EntrySummary } from "../backend/types";
import { Avatar } from "../components/Avatar";
import { listKeyTarget } from "./listKeys";
import { rowPlacement, useWindowedList } from "./windowedList";

/**
 * The height of one row before any has been drawn: the stylesheet's (the 38 px avatar and 9 px
 * above and below), so that the first drawn row does not place every row of a long list anew.
 */
const ROW_HEIGHT = 56;
/** The space between rows, as the stylesheet leaves it. */
const ROW_GAP = 2;

export const rowElementId = (id: string) => `row-${id}`;

export interface EntryRowsProps {
  rows: EntrySummary[];
  /** The selected row's index among `rows`, or -1. */
  selectedIndex: number;
  label: string;
  untitled: string;
  /** Shown instead of the rows when there are none. */
  empty: ReactNode;
  /** A click, Enter or Space: selects the entry and shows it. */
  onChoose: (id: string) => void;
  /** The keys that move the selection: selects the entry and stays in the list. */
  onPick: (id: string) => void;
  onOpen: (id: string) => void;
}

export const EntryRows = memo(function EntryRows({ rows, selectedIndex, label, untitled, empty, onChoose, onPick, onOpen }: EntryRowsProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const activeIndex = selectedIndex >= 0 ? selectedIndex : rows.length > 0 ? 0 : -1;
  const list = useWindowedList({
    count: rows.length,
    scrollElement: () => listRef.current,
    rowHeight: ROW_HEIGHT,
    keyOf: useCallback((i: number) => rows[i].id, [rows]),
    keep: [activeIndex],
    gap: ROW_GAP,
    recycle: true,
  });

  // The selected row is kept in view, scrolled as little as needed.
  const { virtualizer } = list;
  useEffect(() => {
    if (selectedIndex >= 0) virtualizer.scrollToIndex(selectedIndex, { align: "auto" });
  }, [selectedIndex, virtualizer]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onChoose(rows[activeIndex].id);
      return;
    }
    const list = listRef.current;
    const rowHeight = list?.querySelector(".row")?.getBoundingClientRect().height || ROW_HEIGHT;
    const page = list ? Math.floor(list.clientHeight / (rowHeight + ROW_GAP)) : 1;
    const target = listKeyTarget(e.key, selectedIndex, rows.length, page);
    if (target === null) return;
    e.preventDefault();
    if (target >= 0) onPick(rows[target].id);
  };

  // A press on a row keeps the focus on the list, as the keys do.
  const holdFocus = useCallback((e: MouseEvent) => {
    e.preventDefault();
    listRef.current?.focus({ preventScroll: true });
  }, []);

  // Without rows there is no list: its place shows what to do instead.
  if (rows.length === 0) return <div ref={listRef} className="rows">{empty}</div>;
  const active = rows[activeIndex];
  return (
    <div
      ref={listRef}
      className="rows"
      role="listbox"
      aria-label={label}
      aria-activedescendant={active ? rowElementId(active.id) : undefined}
      tabIndex={0}
      onKeyDown={onKeyDown}
    >
      <div role="presentation" style={list.bodyStyle}>
        {list.items.map((item) => (
          <EntryRow
            key={item.key}
            row={rows[item.index]}
            index={item.index}
            count={rows.length}
            start={item.start}
            selected={item.index === selectedIndex}
            active={item.index === activeIndex}
            untitled={untitled}
            measure={list.measure}
            onPress={holdFocus}
            onChoose={onChoose}
            onOpen={onOpen}
          />
        ))}
      </div>
    </div>
  );
});

interface EntryRowProps {
  row: EntrySummary;
  index: number;
  count: number;
  start: number;
  selected: boolean;
  active: boolean;
  untitled: string;
  measure: (el: HTMLElement | null) => void;
  onPress: (e: MouseEvent) => void;
  onChoose: (id: string) => void;
  onOpen: (id: string) => void;
}

const EntryRow = memo(function EntryRow({ row, index, count, start, selected, active, untitled, measure, onPress, onChoose, onOpen }: EntryRowProps) {
  return (
    <button
      ref={measure}
      data-index={index}
      id={rowElementId(row.id)}
      type="button"
      role="option"
      tabIndex={-1}
      aria-selected={selected}
      aria-setsize={count}
      aria-posinset={index + 1}
      className={["row", selected && "on", active && "active"].filter(Boolean).join(" ")}
      style={rowPlacement(start)}
      onMouseDown={onPress}
      onClick={() => onChoose(row.id)}
      onDoubleClick={() => onOpen(row.id)}
    >
      <Avatar title={row.title} />
      <span className="t">
        <b>{row.title || untitled}</b>
        <small>{row.username || row.url || " "}</small>
      </span>
      <span className="g">{row.groupPath[row.groupPath.length - 1] ?? ""}</span>
    </button>
  );
});
