// The rows of the entry list: a listbox that draws only the rows in view (and the selected and the
// focused row wherever they are), each option telling its place in the whole list.
import { memo, useCallback, useEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type ReactNode } from "react";
import type { EntrySummary } from "../backend/types";
import { Avatar } from "../components/Avatar";
import { rowPlacement, useWindowedList } from "./windowedList";

/** The height of one row before any has been drawn. */
const ROW_HEIGHT = 58;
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
  onChoose: (id: string) => void;
  onOpen: (id: string) => void;
  onKeyDown: (e: KeyboardEvent) => void;
}

export const EntryRows = memo(function EntryRows({ rows, selectedIndex, label, untitled, empty, onChoose, onOpen, onKeyDown }: EntryRowsProps) {
  const listRef = useRef<HTMLDivElement>(null);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const focusedIndex = focusedId === null ? -1 : rows.findIndex((r) => r.id === focusedId);
  const list = useWindowedList({
    count: rows.length,
    scrollElement: () => listRef.current,
    rowHeight: ROW_HEIGHT,
    keyOf: useCallback((i: number) => rows[i].id, [rows]),
    keep: [selectedIndex, focusedIndex],
    gap: ROW_GAP,
    recycle: true,
  });

  // The selected row is kept in view, scrolled as little as needed.
  const { virtualizer } = list;
  useEffect(() => {
    if (selectedIndex >= 0) virtualizer.scrollToIndex(selectedIndex, { align: "auto" });
  }, [selectedIndex, virtualizer]);

  // A focused row stays drawn while it has the focus, so that scrolling does not take it away.
  const onFocus = (e: FocusEvent) => setFocusedId((e.target as HTMLElement).dataset.entry ?? null);
  const onBlur = (e: FocusEvent) => {
    if (!listRef.current?.contains(e.relatedTarget as Node | null)) setFocusedId(null);
  };

  const selected = rows[selectedIndex];
  return (
    <div
      ref={listRef}
      className="rows"
      role="listbox"
      aria-label={label}
      aria-activedescendant={selected ? rowElementId(selected.id) : undefined}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      onBlur={onBlur}
    >
      {rows.length > 0 ? (
        <div role="presentation" style={list.bodyStyle}>
          {list.items.map((item) => (
            <EntryRow
              key={item.key}
              row={rows[item.index]}
              index={item.index}
              count={rows.length}
              start={item.start}
              selected={item.index === selectedIndex}
              untitled={untitled}
              measure={list.measure}
              onChoose={onChoose}
              onOpen={onOpen}
            />
          ))}
        </div>
      ) : (
        empty
      )}
    </div>
  );
});

interface EntryRowProps {
  row: EntrySummary;
  index: number;
  count: number;
  start: number;
  selected: boolean;
  untitled: string;
  measure: (el: HTMLElement | null) => void;
  onChoose: (id: string) => void;
  onOpen: (id: string) => void;
}

const EntryRow = memo(function EntryRow({ row, index, count, start, selected, untitled, measure, onChoose, onOpen }: EntryRowProps) {
  return (
    <button
      ref={measure}
      data-index={index}
      data-entry={row.id}
      id={rowElementId(row.id)}
      type="button"
      role="option"
      aria-selected={selected}
      aria-setsize={count}
      aria-posinset={index + 1}
      className={selected ? "row on" : "row"}
      style={rowPlacement(start)}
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
