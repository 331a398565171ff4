// The workspace's side bar: the vault's name and file, the group navigation with its sort switch
// and the tree, and the application-wide buttons at the bottom.
import { memo, type PointerEvent as ReactPointerEvent } from "react";
import { fileName } from "../backend/client";
import type { GroupNode, GroupSort, VaultInfo } from "../backend/types";
import { AutoLockTimer } from "../app/AutoLockTimer";
import { Icon } from "../components/Icon";
import { ThemeToggle } from "../components/ThemeToggle";
import { useTranslate } from "../i18n/LanguageProvider";
import { GroupTree } from "./GroupTree";
import type { DropTarget } from "./groupTree";

export interface WorkspaceSideBarProps {
  path: string | null;
  info: VaultInfo | null;
  tree: GroupNode | null;
  selectedGroup: string | null;
  collapsed: ReadonlySet<string>;
  groupSort: GroupSort;
  dragged: string | null;
  dropTarget: DropTarget | null;
  /** A group row or the all-entries row (null). */
  onChooseGroup: (id: string | null) => void;
  onToggle: (id: string) => void;
  onPress: (e: ReactPointerEvent, node: GroupNode) => void;
  onSwitchSort: () => void;
  onNewGroup: () => void;
  onHealth: () => void;
  onSettings: () => void;
  onLock: () => void;
}

export const WorkspaceSideBar = memo(function WorkspaceSideBar(p: WorkspaceSideBarProps) {
  const t = useTranslate();
  const { info, groupSort } = p;
  const outsideBin = info ? info.entries - info.entriesInRecycleBin : 0;
  return (
    <aside className="side">
      <div className="brand">
        <div className="mark">
          <Icon name="lock" size={18} stroke={2.2} />
        </div>
        <div className="grow">
          {/* The vault's name is the page's heading. */}
          <h1>
            <b>{info?.name ?? t("create.fallbackName")}</b>
          </h1>
          <small title={p.path ?? undefined}>{fileName(p.path)}</small>
        </div>
      </div>
      <nav className="groups" aria-label={t("vault.groups")}>
        <div className="navhead">
          <span className="eyebrow grow">{t("vault.groups")}</span>
          <button
            type="button"
            className="sortbtn"
            aria-label={t(groupSort === "name" ? "vault.sortAriaName" : "vault.sortAriaManual")}
            title={t(groupSort === "name" ? "vault.sortTitleName" : "vault.sortTitleManual")}
            onClick={p.onSwitchSort}
          >
            {groupSort === "name" ? "A–Z" : t("vault.manual")}
          </button>
          <button type="button" className="ib ghost" aria-label={t("vault.newGroup")} title={t("vault.newGroup")} onClick={p.onNewGroup}>
            <Icon name="plus" size={14} />
          </button>
        </div>
        <button type="button" className={p.selectedGroup === null ? "nav on" : "nav"} onClick={() => p.onChooseGroup(null)}>
          <span className="tw" />
          <Icon name="grid" />
          <span className="n">{t("vault.allEntries")}</span>
          <span className="c">{outsideBin}</span>
        </button>
        {p.tree && (
          <GroupTree
            tree={p.tree}
            selectedGroup={p.selectedGroup}
            collapsed={p.collapsed}
            dragged={p.dragged}
            dropTarget={p.dropTarget}
            onChoose={p.onChooseGroup}
            onToggle={p.onToggle}
            onPress={p.onPress}
          />
        )}
      </nav>
      <div className="bottom">
        <button type="button" className="nav" onClick={p.onHealth}>
          <span className="tw" />
          <Icon name="shield" />
          <span className="n">{t("health.title")}</span>
        </button>
        <button type="button" className="nav" onClick={p.onSettings}>
          <span className="tw" />
          <Icon name="gear" />
          <span className="n">{t("settings.title")}</span>
          {info?.kdfWeak && <span className="badge">!</span>}
        </button>
        <div className="lockrow">
          <button type="button" className="lockbtn" onClick={p.onLock}>
            <Icon name="lock" /> {t("vault.lock")}
          </button>
          <ThemeToggle />
        </div>
        <AutoLockTimer />
      </div>
    </aside>
  );
});
