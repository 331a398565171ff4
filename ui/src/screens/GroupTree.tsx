// The side bar's group tree: the shown groups flattened in tree order, of which only the rows in
// view are drawn (and the selected and the focused one); each row is indented by its depth. A
// group's expand control is a button of its own laid over the row's twisty slot, so that it is
// reached with Tab and not nested inside the row's button.
import { memo, useCallback, useMemo, useRef, useState, type FocusEvent, type PointerEvent as ReactPointerEvent } from "react";
import type { GroupNode } from "../backend/types";
import { Icon } from "../components/Icon";
import { useTranslate, type Translator } from "../i18n/LanguageProvider";
import { shownGroupRows, type DropTarget } from "./groupTree";
import { rowPlacement, useWindowedList } from "./windowedList";

const ROW_HEIGHT = 36;
const ROW_GAP = 2;

export interface GroupTreeProps {
  tree: GroupNode;
  selectedGroup: string | null;
  collapsed: ReadonlySet<string>;
  dragged: string | null;
  dropTarget: DropTarget | null;
  onChoose: (id: string) => void;
  onToggle: (id: string) => void;
  onPress: (e: ReactPointerEvent, node: GroupNode) => void;
}

export const GroupTree = memo(function GroupTree({ tree, selectedGroup, collapsed, dragged, dropTarget, onChoose, onToggle, onPress }: GroupTreeProps) {
  const t = useTranslate();
  const scrollRef = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => shownGroupRows(tree, collapsed), [tree, collapsed]);
  const [focusedId, setFocusedId] = useState<string | null>(null);
  const indexOf = (id: string | null) => (id === null ? -1 : rows.findIndex((r) => r.node.id === id));
  const list = useWindowedList({
    count: rows.length,
    scrollElement: () => scrollRef.current,
    rowHeight: ROW_HEIGHT,
    keyOf: useCallback((i: number) => rows[i].node.id, [rows]),
    keep: [indexOf(selectedGroup), indexOf(focusedId)],
    gap: ROW_GAP,
  });
  const onFocus = (e: FocusEvent) => setFocusedId((e.target as HTMLElement).closest<HTMLElement>(".tree-row")?.dataset.row ?? null);
  const onBlur = (e: FocusEvent) => {
    if (!scrollRef.current?.contains(e.relatedTarget as Node | null)) setFocusedId(null);
  };

  return (
    <div ref={scrollRef} className={dragged !== null ? "tree dragging" : "tree"} onFocus={onFocus} onBlur={onBlur}>
      <div style={list.bodyStyle}>
        {list.items.map((item) => {
          const { node, depth, hasChildren } = rows[item.index];
          return (
            <GroupRow
              key={item.key}
              t={t}
              node={node}
              index={item.index}
              depth={depth}
              start={item.start}
              selected={selectedGroup === node.id}
              dragging={dragged === node.id}
              drop={dropTarget?.id === node.id ? dropTarget : null}
              twisty={hasChildren ? (collapsed.has(node.id) ? "collapsed" : "expanded") : null}
              measure={list.measure}
              onChoose={onChoose}
              onToggle={onToggle}
              onPress={onPress}
            />
          );
        })}
      </div>
    </div>
  );
});

interface GroupRowProps {
  t: Translator;
  node: GroupNode;
  index: number;
  depth: number;
  start: number;
  selected: boolean;
  dragging: boolean;
  drop: DropTarget | null;
  twisty: "expanded" | "collapsed" | null;
  measure: (el: HTMLElement | null) => void;
  onChoose: (id: string) => void;
  onToggle: (id: string) => void;
  onPress: (e: ReactPointerEvent, node: GroupNode) => void;
}

/** One group of the tree. */
const GroupRow = memo(function GroupRow(p: GroupRowProps) {
  const { t, node, twisty } = p;
  const classes = ["nav"];
  if (p.selected) classes.push("on");
  if (p.dragging) classes.push("dragging");
  if (p.drop) classes.push(`drop-${p.drop.zone}`);
  const indent = 10 + 14 * p.depth;
  return (
    <div ref={p.measure} className="tree-row" data-index={p.index} data-row={node.id} style={rowPlacement(p.start)}>
      {twisty && (
        <button
          type="button"
          className={p.selected ? "tw-toggle on" : "tw-toggle"}
          style={{ left: indent }}
          aria-label={t(twisty === "expanded" ? "vault.collapse" : "vault.expand", { name: node.name })}
          onClick={() => p.onToggle(node.id)}
        >
          <Icon name={twisty === "expanded" ? "chevdown" : "chevron"} size={14} />
        </button>
      )}
      <button
        type="button"
        data-gid={node.id}
        className={classes.join(" ")}
        style={{ paddingLeft: indent }}
        onPointerDown={(e) => p.onPress(e, node)}
        onClick={() => p.onChoose(node.id)}
      >
        <span className="tw" />
        <Icon name={node.isRecycleBin ? "trash" : "folder"} />
        <span className="n">{node.name}</span>
        <span className="c" title={node.totalCount !== node.entryCount ? t("vault.withSubgroups", { n: node.totalCount }) : undefined}>
          {node.entryCount}
        </span>
      </button>
    </div>
  );
});
