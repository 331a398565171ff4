// The screen of an open vault: the side bar with the group tree, the entry list with the search,
// the detail pane, and every dialog of an open vault. Every change is a command; after each
// success the reload counter rises, which reads the tree, the status, the list and the entry again.
// This file holds the state and the loading; each pane draws itself from what it is given.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { confirmDialog, errorText, fileName, firstList, backendClient } from "../backend/client";
import type { EntrySummary, GroupNode, GroupSort, VaultStatus } from "../backend/types";
import { useMediaQuery } from "../app/useMediaQuery";
import { useToast } from "../components/Toast";
import { useFreshReply } from "../backend/useFreshReply";
import { useTranslate } from "../i18n/LanguageProvider";
import { CompactNav, GeneratorPane, type Pane } from "./CompactPanes";
import { deleteGroupAsked } from "./deleteGroup";
import { DetailPane } from "./DetailPane";
import { EntryEditor } from "./EntryEditor";
import { EntryListPane, type GroupActions } from "./EntryListPane";
import { GroupNameDialog, type GroupDialogRequest } from "./GroupNameDialog";
import { findGroup } from "./groupTree";
import { HealthReportDialog } from "./HealthReportDialog";
import { KeePassImportDialog } from "./KeePassImportDialog";
import { MoveGroupDialog } from "./MoveGroupDialog";
import { OtpImportDialog } from "./OtpImportDialog";
import { kdfWarning, SettingsDialog } from "./SettingsDialog";
import { useGroupOrder } from "./useGroupOrder";
import { useVaultSync } from "./useVaultSync";
import { useWorkspaceShortcuts } from "./useWorkspaceShortcuts";
import { WorkspaceSideBar } from "./WorkspaceSideBar";
import "../styles/ui-workspace.css";

export { BACKGROUND_LOCK_MS, SYNC_INTERVAL_MS } from "./useVaultSync";
export type { Pane } from "./CompactPanes";
export const COMPACT_QUERY = "(max-width: 720px)";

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

export function VaultWorkspace({ status, onStatus, onLock }: VaultWorkspaceProps) {
  const t = useTranslate();
  const toast = useToast();
  const compact = useMediaQuery(COMPACT_QUERY);

  const [tree, setTree] = useState<GroupNode | null>(null);
  const [selectedGroup, setSelectedGroup] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [rows, setRows] = useState<EntrySummary[]>([]);
  // The rows are a long list's first entries, drawn while the page takes in the rest.
  const [partial, setPartial] = useState(false);
  const partialRef = useRef(false);
  partialRef.current = partial;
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
  // Once the vault is open, typing searches and the arrow keys move in the list at once.
  useEffect(() => searchRef.current?.focus(), []);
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
  const toggleCollapsed = useCallback(
    (id: string) =>
      setCollapsed((set) => {
        const next = new Set(set);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    [],
  );

  const order = useGroupOrder({ tree, groupSort, setGroupSort, expand, reload, toast });

  // Derived values
  const rootId = tree?.id ?? "";
  const selectedNode = useMemo(
    () => (tree && selectedGroup !== null ? findGroup(tree, selectedGroup) : null),
    [tree, selectedGroup],
  );

  const onStatusRef = useRef(onStatus);
  onStatusRef.current = onStatus;
  const onLockRef = useRef(onLock);
  onLockRef.current = onLock;
  const lock = useCallback(() => onLockRef.current(), []);

  // Loading: the group sort once; the tree and the status at every reload; the entry list for the
  // group, the query and the reload of now. A reply for what is no longer shown is dropped.
  const opening = useFreshReply();
  const reloading = useFreshReply(reloadCount);
  const listing = useFreshReply(selectedGroup, query, reloadCount);

  useEffect(() => {
    opening.read(
      () => backendClient.settings(),
      (s) => setGroupSort(s.groupSort),
    );
  }, [opening]);

  useEffect(() => {
    reloading.read(
      () => backendClient.groups(),
      (g) => setTree(g ?? null),
      (err) => toast(errorText(err), true),
    );
    reloading.read(
      () => backendClient.status(),
      (s) => onStatusRef.current(s),
    );
  }, [reloadCount, reloading, toast]);

  useEffect(() => {
    // The first list of all entries may have been asked already, as the vault opened; its first
    // entries are drawn as they come, ahead of the whole list, while that list is still wanted.
    const all = selectedGroup === null && query === "";
    const fresh = listing.stamp();
    const ahead = firstList.take(
      all
        ? (first) => {
            if (!fresh()) return;
            flushSync(() => {
              setRows(first);
              setPartial(true);
              setSelectedEntry((sel) => sel ?? first[0]?.id ?? null);
            });
          }
        : undefined,
    );
    listing.read(
      () => (ahead && all ? ahead : backendClient.entries(selectedGroup, query === "" ? null : query)),
      (list) => {
        // A list of the very entries shown (a long list names those the page holds) leaves the rows
        // as they are, and the list is not drawn again. The rows are drawn in the task that brought
        // the list, not at React's next turn, behind whatever the page queued meanwhile.
        flushSync(() => {
          setRows((shown) => (shown.length === list.length && shown.every((row, i) => row === list[i]) ? shown : list));
          setPartial(false);
          setSelectedEntry((sel) => (sel !== null && list.some((r) => r.id === sel) ? sel : (list[0]?.id ?? null)));
        });
      },
      (err) => {
        // First entries drawn of a list that failed are not the list.
        if (partialRef.current) {
          setRows([]);
          setPartial(false);
          setSelectedEntry(null);
        }
        toast(errorText(err), true);
      },
    );
  }, [selectedGroup, query, reloadCount, listing, toast]);

  const openNewEntry = useCallback(() => setEditor({ id: null }), []);
  const openEditor = useCallback((id: string) => setEditor({ id }), []);

  // A copy's notice is dropped when the user has moved to another entry meanwhile, so that it
  // never seems to speak of the entry now shown.
  const copying = useFreshReply(selectedEntry);
  const copyField = useCallback(
    (id: string, field: "password" | "username") => {
      copying.read(
        () => backendClient.copy(id, field),
        (secs) => toast(t("view.copied", { label: t(field === "password" ? "editor.password" : "editor.username"), secs })),
        (err) => toast(errorText(err), true),
      );
    },
    [copying, t, toast],
  );

  useWorkspaceShortcuts({
    focusSearch: () => {
      searchRef.current?.focus();
      searchRef.current?.select();
    },
    newEntry: openNewEntry,
    lock,
    selectedEntry,
    edit: openEditor,
    copy: copyField,
  });
  useVaultSync(t, toast, reload, onLockRef);

  const chooseGroup = useCallback(
    (id: string | null) => {
      if (order.clickEndsDrag()) return;
      setSelectedGroup(id);
      setQuery("");
      setPane("list");
    },
    [order.clickEndsDrag],
  );
  const filterGroup = useCallback((id: string | null) => {
    setSelectedGroup(id);
    setQuery("");
  }, []);
  const chooseEntry = useCallback((id: string) => {
    setSelectedEntry(id);
    setPane("detail");
  }, []);

  const treeRef = useRef(tree);
  treeRef.current = tree;
  const groupActions = useMemo<GroupActions>(
    () => ({
      moveBy: order.moveGroupBy,
      move: setMoveRequest,
      rename: (node) => setGroupDialog({ mode: "rename", id: node.id, name: node.name }),
      remove: async (node) => {
        const current = treeRef.current;
        if (current && (await deleteGroupAsked(current, node, toast))) {
          setSelectedGroup(null);
          reload();
        }
      },
      emptyBin: async () => {
        if (!(await confirmDialog(t("vault.emptyBinConfirm"), t("vault.emptyBinTitle"), t("vault.emptyBin")))) return;
        backendClient.emptyRecycleBin().then(
          (n) => {
            toast(t.n("vault.binEmptied", n));
            reload();
          },
          (err) => toast(errorText(err), true),
        );
      },
    }),
    [order.moveGroupBy, reload, t, toast],
  );

  const strengthen = useCallback(async () => {
    if (!(await confirmDialog(kdfWarning(), t("kdf.title"), t("kdf.ok")))) return;
    backendClient.strengthenKdf().then(
      (s) => {
        onStatusRef.current(s);
        toast(t("kdf.done"));
      },
      (err) => toast(errorText(err), true),
    );
  }, [t, toast]);

  const retrySave = useCallback(
    () => void backendClient.save().then(reload, (err) => toast(errorText(err), true)),
    [reload, toast],
  );

  const entryChanged = useCallback(
    (removed?: boolean) => {
      if (removed) setSelectedEntry(null);
      reload();
    },
    [reload],
  );
  const backToList = useCallback(() => setPane("list"), []);
  const showSettings = useCallback(() => setSlot("settings"), []);
  const showHealth = useCallback(() => setSlot("health"), []);
  const newGroupParent = selectedNode && !selectedNode.isRecycleBin ? selectedNode.id : rootId;
  const newGroup = useCallback(() => setGroupDialog({ mode: "add", parent: newGroupParent }), [newGroupParent]);

  const appClass = compact ? `app compact pane-${pane}` : "app";
  const editorGroup = (req: EditorRequest) =>
    req.id !== null
      ? (rows.find((r) => r.id === req.id)?.groupId ?? rootId)
      : selectedNode && !selectedNode.isRecycleBin
        ? selectedNode.id
        : rootId;

  return (
    <div className={appClass} data-screen="workspace">
      <WorkspaceSideBar
        path={status.path}
        info={status.info}
        tree={tree}
        selectedGroup={selectedGroup}
        collapsed={collapsed}
        groupSort={groupSort}
        dragged={order.dragged}
        dropTarget={order.dropTarget}
        onChooseGroup={chooseGroup}
        onToggle={toggleCollapsed}
        onPress={order.pressRow}
        onSwitchSort={order.switchSort}
        onNewGroup={newGroup}
        onHealth={showHealth}
        onSettings={showSettings}
        onLock={lock}
      />
      <EntryListPane
        compact={compact}
        tree={tree}
        selectedGroup={selectedGroup}
        selectedNode={selectedNode}
        query={query}
        rows={rows}
        partial={partial}
        selectedEntry={selectedEntry}
        searchRef={searchRef}
        onQuery={setQuery}
        onFilter={filterGroup}
        onPick={setSelectedEntry}
        onChoose={chooseEntry}
        onEdit={openEditor}
        onNewEntry={openNewEntry}
        onLock={lock}
        groupActions={groupActions}
      />
      <DetailPane
        compact={compact}
        status={status}
        selectedEntry={selectedEntry}
        reloadCount={reloadCount}
        onBack={backToList}
        onEdit={openEditor}
        onEntryChanged={entryChanged}
        onStrengthen={strengthen}
        onRetrySave={retrySave}
      />

      {compact && pane === "generator" && <GeneratorPane onUse={(value) => setEditor({ id: null, password: value })} />}
      {compact && <CompactNav pane={pane} onPane={setPane} onSettings={showSettings} />}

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
