// The screen of an open vault: the side bar with the group tree, the entry list with the search,
// the detail pane, and every dialog of an open vault. Every change is a command; after each
// success the reload counter rises, which reads the tree, the status, the list and the entry again.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { confirmDialog, errorText, fileName, isMobile, ui_backend_client } from "../backend/client";
import type { EntrySummary, GroupNode, GroupSort, VaultStatus } from "../backend/types";
import { AutoLockTimer } from "../app/AutoLockTimer";
import { useMediaQuery } from "../app/useMediaQuery";
import { Avatar } from "../components/Avatar";
import { Icon } from "../components/Icon";
import { ThemeToggle } from "../components/ThemeToggle";
import { useToast } from "../components/Toast";
import { useTranslate, type Translator } from "../i18n/LanguageProvider";
import { deleteGroupAsked } from "./deleteGroup";
import { EntryEditor } from "./EntryEditor";
import { EntryView } from "./EntryView";
import { GeneratorPanel } from "./GeneratorPanel";
import { GroupNameDialog, type GroupDialogRequest } from "./GroupNameDialog";
import { findGroup, recycleBinOf, stepPlacement, visibleChildren, type DropTarget } from "./groupTree";
import { HealthReportDialog } from "./HealthReportDialog";
import { KeePassImportDialog } from "./KeePassImportDialog";
import { MoveGroupDialog } from "./MoveGroupDialog";
import { OtpImportDialog } from "./OtpImportDialog";
import { kdfWarning, SettingsDialog } from "./SettingsDialog";
import { useGroupOrder } from "./useGroupOrder";
import "../styles/ui-workspace.css";

export const SYNC_INTERVAL_MS = 30_000;
/** On mobile devices, a page hidden longer than this locks the vault when it shows again. */
export const BACKGROUND_LOCK_MS = 30_000;
export const COMPACT_QUERY = "(max-width: 720px)";

export type Pane = "list" | "detail" | "generator" | "groups";
type DialogSlot = null | "settings" | "otp" | "health" | "import";
interface EditorRequest {
  id: string | null;
  password?: string;
}

export interface VaultWorkspaceProps {
  status: VaultStatus;
  onStatus: (status: VaultStatus) => void;
  onLock: () => void;
}

/** Whether the keyboard focus is in a text control, where Ctrl+C and Ctrl+B keep their meaning. */
function focusInTextControl(): boolean {
  const el = document.activeElement;
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

function pageHasSelection(): boolean {
  const s = window.getSelection?.();
  return !!s && !s.isCollapsed && s.toString() !== "";
}

export function VaultWorkspace({ status, onStatus, onLock }: VaultWorkspaceProps) {
  const t = useTranslate();
  const toast = useToast();
  const compact = useMediaQuery(COMPACT_QUERY);

  const [tree, setTree] = useState<GroupNode | null>(null);
  const [selectedGroup, setSelectedGroup] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [rows, setRows] = useState<EntrySummary[]>([]);
  const [selectedEntry, setSelectedEntry] = useState<string | null>(null);
  const [reloadCount, setReloadCount] = useState(0);
  const [editor, setEditor] = useState<EditorRequest | null>(null);
  const [groupDialog, setGroupDialog] = useState<GroupDialogRequest | null>(null);
  const [slot, setSlot] = useState<DialogSlot>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [groupSort, setGroupSort] = useState<GroupSort>("name");
  const [moveRequest, setMoveRequest] = useState<GroupNode | null>(null);
  const [pane, setPane] = useState<Pane>("list");
  const searchRef = useRef<HTMLInputElement>(null);

  const reload = useCallback(() => setReloadCount((n) => n + 1), []);
  const expand = useCallback(
    (id: string) =>
      setCollapsed((set) => {
        if (!set.has(id)) return set;
        const next = new Set(set);
        next.delete(id);
        return next;
      }),
    [],
  );
  const toggleCollapsed = (id: string) =>
    setCollapsed((set) => {
      const next = new Set(set);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  const order = useGroupOrder({ tree, groupSort, setGroupSort, expand, reload, toast });

  // Derived values
  const rootId = tree?.id ?? "";
  const bin = tree ? recycleBinOf(tree) : null;
  const selectedNode = tree && selectedGroup !== null ? findGroup(tree, selectedGroup) : null;
  const binView = selectedNode?.isRecycleBin === true;
  const info = status.info;
  const outsideBin = info ? info.entries - info.entriesInRecycleBin : 0;
  const heading =
    query !== ""
      ? t("vault.resultsFor", { query })
      : selectedNode
        ? selectedNode.id === rootId
          ? t("view.root")
          : selectedNode.name
        : t("vault.allEntries");

  const onStatusRef = useRef(onStatus);
  onStatusRef.current = onStatus;
  const onLockRef = useRef(onLock);
  onLockRef.current = onLock;

  // Loading: the group sort once; the tree and the status at every reload.
  useEffect(() => {
    let current = true;
    ui_backend_client.settings().then(
      (s) => current && setGroupSort(s.groupSort),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    ui_backend_client.groups().then(
      (g) => current && setTree(g ?? null),
      (err) => current && toast(errorText(err), true),
    );
    ui_backend_client.status().then(
      (s) => current && onStatusRef.current(s),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [reloadCount, toast]);

  // The entry list; a reply to a superseded request is dropped by the cleanup.
  useEffect(() => {
    let current = true;
    ui_backend_client.entries(selectedGroup, query === "" ? null : query).then(
      (list) => {
        if (!current) return;
        setRows(list);
        setSelectedEntry((sel) => (sel !== null && list.some((r) => r.id === sel) ? sel : (list[0]?.id ?? null)));
      },
      (err) => current && toast(errorText(err), true),
    );
    return () => {
      current = false;
    };
  }, [selectedGroup, query, reloadCount, toast]);

  const openNewEntry = useCallback(() => setEditor({ id: null }), []);

  // A copy's notice is dropped when the user has moved to another entry meanwhile, so that it
  // never seems to speak of the entry now shown.
  const shownEntry = useRef<string | null>(null);
  shownEntry.current = selectedEntry;
  const copyField = useCallback(
    (id: string, field: "password" | "username") => {
      ui_backend_client.copy(id, field).then(
        (secs) => {
          if (shownEntry.current !== id) return;
          toast(t("view.copied", { label: t(field === "password" ? "editor.password" : "editor.username"), secs }));
        },
        (err) => shownEntry.current === id && toast(errorText(err), true),
      );
    },
    [t, toast],
  );

  // Keyboard shortcuts, read through a reference so the one listener sees the current state.
  const shortcut = useRef<(e: KeyboardEvent) => void>(() => {});
  shortcut.current = (e: KeyboardEvent) => {
    if (!(e.ctrlKey || e.metaKey) || document.querySelector(".scrim")) return;
    const key = e.key.toLowerCase();
    if (key === "k" || key === "f") {
      searchRef.current?.focus();
      searchRef.current?.select();
    } else if (key === "n") {
      openNewEntry();
    } else if (key === "l") {
      onLockRef.current();
    } else if (key === "e" && selectedEntry !== null) {
      setEditor({ id: selectedEntry });
    } else if ((key === "c" || key === "b") && selectedEntry !== null && !focusInTextControl() && !pageHasSelection()) {
      copyField(selectedEntry, key === "c" ? "password" : "username");
    } else {
      return;
    }
    e.preventDefault();
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => shortcut.current(e);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Background check for changes made to the vault file elsewhere, and the mobile background lock.
  useEffect(() => {
    let alive = true;
    let running = false;
    let hiddenAt: number | null = null;
    const check = () => {
      if (document.hidden || running) return;
      running = true;
      ui_backend_client.sync().then(
        (report) => {
          running = false;
          if (!alive || report === null || (report as unknown) === false) return;
          toast(t("vault.synced"));
          reload();
        },
        (err) => {
          running = false;
          if (alive) toast(errorText(err), true);
        },
      );
    };
    const onVisibility = () => {
      if (isMobile()) {
        if (document.hidden) hiddenAt = Date.now();
        else if (hiddenAt !== null && Date.now() - hiddenAt > BACKGROUND_LOCK_MS) {
          hiddenAt = null;
          onLockRef.current();
          return;
        }
      }
      check();
    };
    const timer = setInterval(check, SYNC_INTERVAL_MS);
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      alive = false;
      clearInterval(timer);
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [reload, t, toast]);

  // Arrow keys in the search field and the list move the selection.
  const moveSelection = (e: ReactKeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return false;
    e.preventDefault();
    if (rows.length === 0) return true;
    const i = rows.findIndex((r) => r.id === selectedEntry);
    const k = Math.max(0, Math.min(rows.length - 1, i + (e.key === "ArrowDown" ? 1 : -1)));
    const id = rows[k].id;
    setSelectedEntry(id);
    document.getElementById(`row-${id}`)?.scrollIntoView?.({ block: "nearest" });
    return true;
  };

  const chooseGroup = (id: string | null) => {
    if (order.clickEndsDrag()) return;
    setSelectedGroup(id);
    setQuery("");
    setPane("list");
  };

  const emptyBin = async () => {
    if (!(await confirmDialog(t("vault.emptyBinConfirm"), t("vault.emptyBinTitle"), t("vault.emptyBin")))) return;
    ui_backend_client.emptyRecycleBin().then(
      (n) => {
        toast(t.n("vault.binEmptied", n));
        reload();
      },
      (err) => toast(errorText(err), true),
    );
  };

  const strengthen = async () => {
    if (!(await confirmDialog(kdfWarning(), t("kdf.title"), t("kdf.ok")))) return;
    ui_backend_client.strengthenKdf().then(
      (s) => {
        onStatusRef.current(s);
        toast(t("kdf.done"));
      },
      (err) => toast(errorText(err), true),
    );
  };

  const retrySave = () =>
    ui_backend_client.save().then(reload, (err) => toast(errorText(err), true));

  const deleteSelectedGroup = async (node: GroupNode) => {
    if (tree && (await deleteGroupAsked(tree, node, toast))) {
      setSelectedGroup(null);
      reload();
    }
  };

  const appClass = compact ? `app compact pane-${pane}` : "app";
  const newGroupParent = selectedNode && !selectedNode.isRecycleBin ? selectedNode.id : rootId;
  const editorGroup = (req: EditorRequest) =>
    req.id !== null
      ? (rows.find((r) => r.id === req.id)?.groupId ?? rootId)
      : selectedNode && !selectedNode.isRecycleBin
        ? selectedNode.id
        : rootId;

  const treeRow = (node: GroupNode, depth: number, leaveOutChildren = false): ReactNode => {
    const kids = leaveOutChildren ? [] : visibleChildren(node);
    const hasChildren = !leaveOutChildren && node.children.length > 0;
    const isCollapsed = collapsed.has(node.id);
    return (
      <GroupRow
        key={node.id}
        t={t}
        node={node}
        depth={depth}
        selected={selectedGroup === node.id}
        dragging={order.dragged === node.id}
        drop={order.dropTarget?.id === node.id ? order.dropTarget : null}
        twisty={hasChildren ? (isCollapsed ? "collapsed" : "expanded") : null}
        onToggle={() => toggleCollapsed(node.id)}
        onPointerDown={(e) => order.pressRow(e, node)}
        onClick={() => chooseGroup(node.id)}
      >
        {!isCollapsed && kids.map((child) => treeRow(child, depth + 1))}
      </GroupRow>
    );
  };

  const newEntryButton = (
    <button type="button" className="btn" onClick={openNewEntry}>
      <Icon name="plus" /> {t("editor.newTitle")}
    </button>
  );

  return (
    <div className={appClass} data-screen="workspace">
      <aside className="side">
        <div className="brand">
          <div className="mark">
            <Icon name="lock" size={18} stroke={2.2} />
          </div>
          <div className="grow">
            <b>{info?.name ?? t("create.fallbackName")}</b>
            <small title={status.path ?? undefined}>{fileName(status.path)}</small>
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
              onClick={order.switchSort}
            >
              {groupSort === "name" ? "A–Z" : t("vault.manual")}
            </button>
            <button
              type="button"
              className="ib ghost"
              aria-label={t("vault.newGroup")}
              title={t("vault.newGroup")}
              onClick={() => setGroupDialog({ mode: "add", parent: newGroupParent })}
            >
              <Icon name="plus" size={14} />
            </button>
          </div>
          <button type="button" className={selectedGroup === null ? "nav on" : "nav"} onClick={() => chooseGroup(null)}>
            <span className="tw" />
            <Icon name="grid" />
            <span className="n">{t("vault.allEntries")}</span>
            <span className="c">{outsideBin}</span>
          </button>
          {tree && visibleChildren(tree).map((child) => treeRow(child, 0))}
          {bin && treeRow(bin, 0, true)}
        </nav>
        <div className="bottom">
          <button type="button" className="nav" onClick={() => setSlot("health")}>
            <span className="tw" />
            <Icon name="shield" />
            <span className="n">{t("health.title")}</span>
          </button>
          <button type="button" className="nav" onClick={() => setSlot("settings")}>
            <span className="tw" />
            <Icon name="gear" />
            <span className="n">{t("settings.title")}</span>
            {info?.kdfWeak && <span className="badge">!</span>}
          </button>
          <div className="lockrow">
            <button type="button" className="lockbtn" onClick={onLock}>
              <Icon name="lock" /> {t("vault.lock")}
            </button>
            <ThemeToggle />
          </div>
          <AutoLockTimer />
        </div>
      </aside>

      <section className="list" aria-label={t("vault.entries")}>
        <div className="head">
          {compact && (
            <div className="mtitle">
              <h1 className="grow">{t("vault.vault")}</h1>
              <button type="button" className="mbtn" aria-label={t("vault.lockShort")} onClick={onLock}>
                <Icon name="lock" size={20} />
              </button>
              <button type="button" className="mbtn primary" aria-label={t("editor.newTitle")} onClick={openNewEntry}>
                <Icon name="plus" size={20} stroke={2.2} />
              </button>
            </div>
          )}
          <div className="searchrow">
            <label className="input search">
              <Icon name="search" />
              <input
                ref={searchRef}
                type="search"
                placeholder={t("vault.search")}
                aria-label={t("vault.search")}
                value={query}
                onChange={(e) => setQuery(e.target.value)}
                onKeyDown={(e) => {
                  if (moveSelection(e)) return;
                  if (e.key === "Escape") setQuery("");
                }}
              />
              <span className="kbd">⌘K</span>
            </label>
            <button
              type="button"
              className="addbtn"
              aria-label={t("editor.newTitle")}
              title={`${t("editor.newTitle")} (⌘N)`}
              onClick={openNewEntry}
            >
              <Icon name="plus" size={18} stroke={2.2} />
            </button>
          </div>
          {compact && tree && (
            <div className="chips" role="group" aria-label={t("vault.filterByGroup")}>
              <button
                type="button"
                className={selectedGroup === null && query === "" ? "chip on" : "chip"}
                onClick={() => {
                  setSelectedGroup(null);
                  setQuery("");
                }}
              >
                {t("vault.all")}
              </button>
              {visibleChildren(tree).map((g) => (
                <button
                  key={g.id}
                  type="button"
                  className={selectedGroup === g.id ? "chip on" : "chip"}
                  onClick={() => {
                    setSelectedGroup(g.id);
                    setQuery("");
                  }}
                >
                  {g.name}
                </button>
              ))}
            </div>
          )}
          <div className="meta">
            <span className="mh">
              <b>{heading}</b> · {rows.length}
            </span>
            {selectedNode && query === "" && binView && (
              <button type="button" className="btn link" disabled={rows.length === 0} onClick={emptyBin}>
                {t("vault.emptyBin")}
              </button>
            )}
            {selectedNode && query === "" && !binView && selectedNode.id !== rootId && tree && (
              <span className="gbtns">
                <SmallButton icon="arrowup" label={t("vault.moveUp")} title={t("vault.moveUpTitle")}
                  disabled={stepPlacement(tree, selectedNode.id, -1) === null}
                  onClick={() => order.moveGroupBy(selectedNode.id, -1)} />
                <SmallButton icon="arrowdown" label={t("vault.moveDown")} title={t("vault.moveDownTitle")}
                  disabled={stepPlacement(tree, selectedNode.id, 1) === null}
                  onClick={() => order.moveGroupBy(selectedNode.id, 1)} />
                <SmallButton icon="folder" label={t("vault.moveGroup")} title={t("vault.moveGroupTitle")}
                  onClick={() => setMoveRequest(selectedNode)} />
                <SmallButton icon="edit" label={t("vault.renameGroup")} title={t("vault.renameGroup")}
                  onClick={() => setGroupDialog({ mode: "rename", id: selectedNode.id, name: selectedNode.name })} />
                <SmallButton icon="trash" label={t("vault.deleteGroupTitle")} title={t("vault.deleteGroupTitle")}
                  onClick={() => void deleteSelectedGroup(selectedNode)} />
              </span>
            )}
          </div>
        </div>
        <div className="rows" role="listbox" aria-label={t("vault.entryList")} tabIndex={0} onKeyDown={moveSelection}>
          {rows.map((r) => (
            <button
              key={r.id}
              id={`row-${r.id}`}
              type="button"
              role="option"
              aria-selected={r.id === selectedEntry}
              className={r.id === selectedEntry ? "row on" : "row"}
              onClick={() => {
                setSelectedEntry(r.id);
                setPane("detail");
              }}
              onDoubleClick={() => setEditor({ id: r.id })}
            >
              <Avatar title={r.title} />
              <span className="t">
                <b>{r.title || t("common.untitled")}</b>
                <small>{r.username || r.url || " "}</small>
              </span>
              <span className="g">{r.groupPath[r.groupPath.length - 1] ?? ""}</span>
            </button>
          ))}
          {rows.length === 0 && (
            <div className="empty">
              <div>
                <p>{t(query !== "" ? "vault.noResults" : binView ? "vault.binEmpty" : "vault.noEntries")}</p>
                {!binView && newEntryButton}
              </div>
            </div>
          )}
        </div>
      </section>

      <main className="detail">
        {compact && (
          <div className="mback">
            <button type="button" className="btn link" aria-label={t("vault.backToList")} onClick={() => setPane("list")}>
              <span className="back">
                <Icon name="chevron" size={18} />
              </span>
              {t("vault.vault")}
            </button>
            <span className="grow" />
            {selectedEntry !== null && (
              <button type="button" className="btn link" onClick={() => setEditor({ id: selectedEntry })}>
                {t("view.edit")}
              </button>
            )}
          </div>
        )}
        {info?.kdfWeak && (
          <div className="banner">
            <Icon name="shield" />
            <span className="grow">{t("vault.kdfWeak", { kdf: info.kdf })}</span>
            <button type="button" className="btn" onClick={() => void strengthen()}>
              {t("vault.strengthen")}
            </button>
          </div>
        )}
        {status.unsaved && (
          <div className="banner">
            <Icon name="warn" />
            <span className="grow">{t("vault.unsaved")}</span>
            <button type="button" className="btn" onClick={retrySave}>
              {t("vault.retrySave")}
            </button>
          </div>
        )}
        {selectedEntry !== null ? (
          <EntryView
            id={selectedEntry}
            version={reloadCount}
            onEdit={() => setEditor({ id: selectedEntry })}
            onChanged={(removed) => {
              if (removed) setSelectedEntry(null);
              reload();
            }}
          />
        ) : (
          <div className="placeholder">
            <div>
              <Icon name="lock" size={32} />
              <p>{t("vault.pickEntry")}</p>
            </div>
          </div>
        )}
        {!compact && (
          <div className="foot path" title={status.path ?? undefined}>
            <Icon name="check" />
            <span>{t("vault.savedAt", { path: status.path ?? "", format: info?.savesAs ?? "" })}</span>
          </div>
        )}
      </main>

      {compact && pane === "generator" && (
        <main className="mgen" aria-label={t("vault.generator")}>
          <h1>{t("vault.generator")}</h1>
          <GeneratorPanel onUse={(value) => setEditor({ id: null, password: value })} />
        </main>
      )}

      {compact && (
        <nav className="mnav" aria-label={t("vault.mainNav")}>
          <NavButton icon="lock" label={t("vault.vault")} on={pane === "list" || pane === "detail"} onClick={() => setPane("list")} />
          <NavButton icon="dice" label={t("vault.generator")} on={pane === "generator"} onClick={() => setPane("generator")} />
          <NavButton icon="folder" label={t("vault.groups")} on={pane === "groups"} onClick={() => setPane("groups")} />
          <NavButton icon="gear" label={t("settings.title")} on={false} onClick={() => setSlot("settings")} />
        </nav>
      )}

      {editor && tree && (
        <EntryEditor
          id={editor.id}
          groupId={editorGroup(editor)}
          tree={tree}
          initialPassword={editor.password}
          onClose={() => setEditor(null)}
          onSaved={(id) => {
            setEditor(null);
            setSelectedEntry(id);
            setPane("detail");
            reload();
          }}
        />
      )}
      {moveRequest && tree && (
        <MoveGroupDialog
          tree={tree}
          group={moveRequest}
          onClose={() => setMoveRequest(null)}
          onMove={(target) => {
            setMoveRequest(null);
            order.placeGroupAt(moveRequest.id, target);
          }}
        />
      )}
      {groupDialog && (
        <GroupNameDialog
          dialog={groupDialog}
          onClose={() => setGroupDialog(null)}
          onDone={(id) => {
            setGroupDialog(null);
            if (id) setSelectedGroup(id);
            reload();
          }}
        />
      )}
      {slot === "settings" && (
        <SettingsDialog
          status={status}
          onStatus={onStatus}
          onClose={() => setSlot(null)}
          onImport={() => setSlot("import")}
          onImported={() => {
            setSelectedGroup(null);
            reload();
          }}
          onImportOtp={() => setSlot("otp")}
          onSaved={reload}
        />
      )}
      {slot === "otp" && (
        <OtpImportDialog
          onClose={() => setSlot(null)}
          onDone={() => {
            setSelectedGroup(null);
            reload();
          }}
        />
      )}
      {slot === "health" && (
        <HealthReportDialog
          onClose={() => setSlot(null)}
          onOpen={(id) => {
            setSlot(null);
            setSelectedGroup(null);
            setQuery("");
            setSelectedEntry(id);
            setPane("detail");
          }}
        />
      )}
      {slot === "import" && (
        <KeePassImportDialog
          openVault={fileName(status.path)}
          onClose={() => setSlot(null)}
          onOpened={(s) => {
            onStatus(s);
            setSelectedGroup(null);
            reload();
          }}
          onMerged={reload}
        />
      )}
    </div>
  );
}

interface GroupRowProps {
  t: Translator;
  node: GroupNode;
  depth: number;
  selected: boolean;
  dragging: boolean;
  drop: DropTarget | null;
  twisty: "expanded" | "collapsed" | null;
  onToggle: () => void;
  onPointerDown: (e: ReactPointerEvent) => void;
  onClick: () => void;
  children?: ReactNode;
}

/** One group of the side bar's tree, followed by its shown subgroups. */
function GroupRow({ t, node, depth, selected, dragging, drop, twisty, onToggle, onPointerDown, onClick, children }: GroupRowProps) {
  const classes = ["nav"];
  if (selected) classes.push("on");
  if (dragging) classes.push("dragging");
  if (drop) classes.push(`drop-${drop.zone}`);
  return (
    <>
      <button
        type="button"
        data-gid={node.id}
        className={classes.join(" ")}
        style={{ paddingLeft: 10 + 14 * depth }}
        onPointerDown={onPointerDown}
        onClick={onClick}
      >
        <span className="tw">
          {twisty && (
            <span
              role="button"
              aria-label={t(twisty === "expanded" ? "vault.collapse" : "vault.expand", { name: node.name })}
              onClick={(e) => {
                e.stopPropagation();
                onToggle();
              }}
            >
              <Icon name={twisty === "expanded" ? "chevdown" : "chevron"} size={14} />
            </span>
          )}
        </span>
        <Icon name={node.isRecycleBin ? "trash" : "folder"} />
        <span className="n">{node.name}</span>
        <span className="c" title={node.totalCount !== node.entryCount ? t("vault.withSubgroups", { n: node.totalCount }) : undefined}>
          {node.entryCount}
        </span>
      </button>
      {children}
    </>
  );
}

function SmallButton({ icon, label, title, disabled, onClick }: { icon: string; label: string; title: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="ib ghost" aria-label={label} title={title} disabled={disabled} onClick={onClick}>
      <Icon name={icon} size={14} />
    </button>
  );
}

function NavButton({ icon, label, on, onClick }: { icon: string; label: string; on: boolean; onClick: () => void }) {
  return (
    <button type="button" className={on ? "on" : undefined} onClick={onClick}>
      <Icon name={icon} size={22} />
      <span>{label}</span>
    </button>
  );
}
