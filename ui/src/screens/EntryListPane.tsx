// The workspace's entry list: the search row, the group chips of the compact layout, the meta line
// with the selected group's buttons, and the rows, with the arrow keys moving the selection.
import { memo, useCallback, useMemo, type KeyboardEvent, type RefObject } from "react";
import type { EntrySummary, GroupNode } from "../backend/types";
import { shortcutLabel } from "../config";
import { Icon } from "../components/Icon";
import { useTranslate } from "../i18n/LanguageProvider";
import { EntryRows } from "./EntryRows";
import { listKeyTarget } from "./listKeys";
import { stepPlacement, visibleChildren } from "./groupTree";

/** What the meta line's buttons do with the selected group. */
export interface GroupActions {
  moveBy: (id: string, delta: -1 | 1) => void;
  move: (node: GroupNode) => void;
  rename: (node: GroupNode) => void;
  remove: (node: GroupNode) => void;
  emptyBin: () => void;
}

export interface EntryListPaneProps {
  compact: boolean;
  tree: GroupNode | null;
  selectedGroup: string | null;
  selectedNode: GroupNode | null;
  query: string;
  rows: EntrySummary[];
  /** The rows are the first of a list still coming: their count is not the list's. */
  partial?: boolean;
  selectedEntry: string | null;
  searchRef: RefObject<HTMLInputElement | null>;
  onQuery: (query: string) => void;
  /** A chip: shows that group (or every entry) with an empty query. */
  onFilter: (group: string | null) => void;
  /** The arrow keys: selects the entry and stays in the list. */
  onPick: (id: string) => void;
  /** A click on a row: selects the entry and shows it. */
  onChoose: (id: string) => void;
  onEdit: (id: string) => void;
  onNewEntry: () => void;
  onLock: () => void;
  groupActions: GroupActions;
}

export const EntryListPane = memo(function EntryListPane(p: EntryListPaneProps) {
  const t = useTranslate();
  const { tree, selectedNode, query, rows, selectedEntry, onPick, onQuery } = p;
  const rootId = tree?.id ?? "";
  const binView = selectedNode?.isRecycleBin === true;
  const heading =
    query !== ""
      ? t("vault.resultsFor", { query })
      : selectedNode
        ? selectedNode.id === rootId
          ? t("view.root")
          : selectedNode.name
        : t("vault.allEntries");

  const selectedIndex = useMemo(
    () => (selectedEntry === null ? -1 : rows.findIndex((r) => r.id === selectedEntry)),
    [rows, selectedEntry],
  );

  // ArrowDown and ArrowUp in the search field move the selection by one row; the list itself
  // takes its own keys.
  const step = useCallback(
    (e: KeyboardEvent) => {
      if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return false;
      e.preventDefault();
      const k = listKeyTarget(e.key, selectedIndex, rows.length, 1);
      if (k !== null && k >= 0) onPick(rows[k].id);
      return true;
    },
    [rows, selectedIndex, onPick],
  );

  const empty = (
    <div className="empty">
      <div>
        <p>{t(query !== "" ? "vault.noResults" : binView ? "vault.binEmpty" : "vault.noEntries")}</p>
        {!binView && (
          <button type="button" className="btn" onClick={p.onNewEntry}>
            <Icon name="plus" /> {t("editor.newTitle")}
          </button>
        )}
      </div>
    </div>
  );

  return (
    <section className="list" aria-label={t("vault.entries")}>
      <div className="head">
        {p.compact && (
          <div className="mtitle">
            <h1 className="grow">{t("vault.vault")}</h1>
            <button type="button" className="mbtn" aria-label={t("vault.lockShort")} onClick={p.onLock}>
              <Icon name="lock" size={20} />
            </button>
            <button type="button" className="mbtn primary" aria-label={t("editor.newTitle")} onClick={p.onNewEntry}>
              <Icon name="plus" size={20} stroke={2.2} />
            </button>
          </div>
        )}
        <div className="searchrow">
          <label className="input search">
            <Icon name="search" />
            <input
              ref={p.searchRef}
              // The field the focus goes to when a dialog closes after its opener went away.
              data-focus-home=""
              type="search"
              placeholder={t("vault.search")}
              aria-label={t("vault.search")}
              value={query}
              onChange={(e) => onQuery(e.target.value)}
              onKeyDown={(e) => {
                if (step(e)) return;
                if (e.key === "Escape") onQuery("");
              }}
            />
            <span className="kbd">{shortcutLabel("K")}</span>
          </label>
          <button
            type="button"
            className="addbtn"
            aria-label={t("editor.newTitle")}
            title={`${t("editor.newTitle")} (${shortcutLabel("N")})`}
            onClick={p.onNewEntry}
          >
            <Icon name="plus" size={18} stroke={2.2} />
          </button>
        </div>
        {p.compact && tree && (
          <div className="chips" role="group" aria-label={t("vault.filterByGroup")}>
            <button
              type="button"
              className={p.selectedGroup === null && query === "" ? "chip on" : "chip"}
              onClick={() => p.onFilter(null)}
            >
              {t("vault.all")}
            </button>
            {visibleChildren(tree).map((g) => (
              <button key={g.id} type="button" className={p.selectedGroup === g.id ? "chip on" : "chip"} onClick={() => p.onFilter(g.id)}>
                {g.name}
              </button>
            ))}
          </div>
        )}
        <div className="meta">
          <span className="mh">
            <b>{heading}</b>
            {p.partial ? null : <> · {rows.length}</>}
          </span>
          {selectedNode && query === "" && binView && (
            <button type="button" className="btn link" disabled={rows.length === 0} onClick={p.groupActions.emptyBin}>
              {t("vault.emptyBin")}
            </button>
          )}
          {selectedNode && query === "" && !binView && selectedNode.id !== rootId && tree && (
            <GroupButtons tree={tree} node={selectedNode} actions={p.groupActions} />
          )}
        </div>
      </div>
      <EntryRows
        rows={rows}
        selectedIndex={selectedIndex}
        label={t("vault.entryList")}
        untitled={t("common.untitled")}
        empty={empty}
        onChoose={p.onChoose}
        onPick={onPick}
        onOpen={p.onEdit}
      />
    </section>
  );
});

/** The selected group's buttons in the meta line: move up, move down, move, rename, delete. */
function GroupButtons({ tree, node, actions }: { tree: GroupNode; node: GroupNode; actions: GroupActions }) {
  const t = useTranslate();
  return (
    <span className="gbtns">
      <SmallButton icon="arrowup" label={t("vault.moveUp")} title={t("vault.moveUpTitle")}
        disabled={stepPlacement(tree, node.id, -1) === null} onClick={() => actions.moveBy(node.id, -1)} />
      <SmallButton icon="arrowdown" label={t("vault.moveDown")} title={t("vault.moveDownTitle")}
        disabled={stepPlacement(tree, node.id, 1) === null} onClick={() => actions.moveBy(node.id, 1)} />
      <SmallButton icon="folder" label={t("vault.moveGroup")} title={t("vault.moveGroupTitle")} onClick={() => actions.move(node)} />
      <SmallButton icon="edit" label={t("vault.renameGroup")} title={t("vault.renameGroup")} onClick={() => actions.rename(node)} />
      <SmallButton icon="trash" label={t("vault.deleteGroupTitle")} title={t("vault.deleteGroupTitle")} onClick={() => actions.remove(node)} />
    </span>
  );
}

function SmallButton({ icon, label, title, disabled, onClick }: { icon: string; label: string; title: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="ib ghost" aria-label={label} title={title} disabled={disabled} onClick={onClick}>
      <Icon name={icon} size={14} />
    </button>
  );
}
