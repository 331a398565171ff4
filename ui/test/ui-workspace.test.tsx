// @vitest-environment happy-dom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EntrySummary, GroupNode, VaultStatus } from "../src/backend/types";
import { firstList } from "../src/backend/client";
import { listKeyTarget } from "../src/screens/listKeys";
import { VaultWorkspace } from "../src/screens/VaultWorkspace";
import {
  $,
  $$,
  byLabel,
  click,
  fakeShell,
  flush,
  group,
  healthItem,
  key,
  mount,
  named,
  openStatus,
  summary,
  toasts,
  type,
  unmount,
  type Call,
} from "./ui-workspace-harness";

// The screens that other parts of the interface provide are drawn as markers with their props.
const mounted = vi.hoisted(() => ({ props: {} as Record<string, Record<string, unknown>> }));
vi.mock("../src/screens/EntryView", () => ({
  EntryView: (p: Record<string, unknown>) => ((mounted.props.EntryView = p), <div data-mock="EntryView">{String(p.id)}</div>),
}));
vi.mock("../src/screens/EntryEditor", () => ({
  EntryEditor: (p: Record<string, unknown>) => ((mounted.props.EntryEditor = p), <div className="scrim" data-mock="EntryEditor" />),
}));
vi.mock("../src/screens/SettingsDialog", () => ({
  kdfWarning: () => "Strengthen?",
  SettingsDialog: (p: Record<string, unknown>) => ((mounted.props.SettingsDialog = p), <div className="scrim" data-mock="SettingsDialog" />),
}));
vi.mock("../src/screens/KeePassImportDialog", () => ({ KeePassImportDialog: () => <div className="scrim" data-mock="KeePassImportDialog" /> }));
vi.mock("../src/screens/OtpImportDialog", () => ({ OtpImportDialog: () => <div className="scrim" data-mock="OtpImportDialog" /> }));
vi.mock("../src/screens/GeneratorPanel", () => ({
  GeneratorPanel: (p: Record<string, unknown>) => ((mounted.props.GeneratorPanel = p), <div data-mock="GeneratorPanel" />),
}));

/** What the stand-in application answers; tests change it as they go. */
interface Vault {
  tree: GroupNode;
  rows: (args: Record<string, unknown>) => EntrySummary[] | Promise<EntrySummary[]>;
  status: VaultStatus;
  sort: "name" | "manual";
  placeReply: "name" | "manual";
  confirm: boolean;
  sync: unknown;
  fail: Record<string, string>;
}

const gmail = summary("e1", "Gmail", { username: "ann@mail.example", groupId: "p", groupPath: ["Personal"] });
const nas = summary("e2", "NAS", { url: "https://nas.local", groupId: "s", groupPath: ["Work", "Servers"] });
const notes = summary("e3", "Notes", { groupId: "root" });

function sampleTree() {
  return group("root", "Root", [
    group("p", "Personal", [], 1),
    group("w", "Work", [group("s", "Servers", [], 1)]),
    group("bin", "Recycle Bin", [group("old", "Old")], 1, true),
  ]);
}

let vault: Vault;
let calls: Call[];
let onStatus: ReturnType<typeof vi.fn<(s: VaultStatus) => void>>;
let onLock: ReturnType<typeof vi.fn<() => void>>;

function answer({ cmd, args }: Call): unknown {
  if (vault.fail[cmd]) throw new Error(vault.fail[cmd]);
  switch (cmd) {
    case "settings_get":
      return { autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: vault.sort, quickUnlock: true, recent: [] };
    case "settings_set":
      vault.sort = (args.settings as { groupSort: "name" | "manual" }).groupSort;
      return args.settings;
    case "groups":
      return vault.tree;
    case "vault_status":
      return vault.status;
    case "entries":
      return vault.rows(args);
    case "vault_sync":
      return vault.sync;
    case "entry_copy":
      return 30;
    case "group_place":
      return vault.placeReply;
    case "group_delete":
      return "recycled";
    case "recycle_empty":
      return 1;
    case "vault_strengthen_kdf":
      return { ...vault.status, info: { ...vault.status.info!, kdfWeak: false } };
    case "plugin:dialog|message": {
      const [ok, cancel] = (args.buttons as { OkCancelCustom: string[] }).OkCancelCustom;
      return vault.confirm ? ok : cancel;
    }
    default:
      return null;
  }
}

function byGroup(args: Record<string, unknown>) {
  if (args.query) return [gmail, nas, notes].filter((r) => r.title.toLowerCase().includes(String(args.query).toLowerCase()));
  if (args.group === null) return [gmail, nas, notes];
  if (args.group === "p") return [gmail];
  if (args.group === "s") return [nas];
  return [];
}

beforeEach(() => {
  vault = {
    tree: sampleTree(), rows: byGroup, status: openStatus, sort: "name", placeReply: "name", confirm: true, sync: null, fail: {},
  };
  mounted.props = {};
  onStatus = vi.fn();
  onLock = vi.fn();
  calls = fakeShell(answer);
});

afterEach(() => {
  unmount();
  vi.useRealTimers();
});

async function show(status: VaultStatus = vault.status) {
  mount(<VaultWorkspace status={status} onStatus={onStatus} onLock={onLock} />);
  await flush();
}

const row = (name: string) => $$("[data-gid]").find((r) => r.querySelector(".n")!.textContent === name)!;
const listed = () => $$(".rows .row b").map((b) => b.textContent);
const selected = () => $(".rows .row.on b")?.textContent ?? null;
const meta = () => $(".meta .mh")!.textContent;
const entriesArgs = () => named(calls, "entries").map((c) => c.args);

describe("loading", () => {
  it("reads the sort, the tree, the status and the list, and selects the first row", async () => {
    await show();
    expect(calls.map((c) => c.cmd).sort()).toEqual(["entries", "groups", "settings_get", "settings_get", "vault_status"].sort());
    expect(onStatus).toHaveBeenCalledWith(vault.status);
    expect($$("nav.groups button.nav .n").map((n) => n.textContent)).toEqual(["All entries", "Personal", "Work", "Servers", "Recycle Bin"]);
    expect($("nav.groups button.nav.on .c")!.textContent).toBe("2");
    expect(row("Recycle Bin").closest(".tree-row")!.querySelector(".tw-toggle")).toBeNull();
    expect(row("Work").querySelector(".c")!.getAttribute("title")).toBe("1 including subgroups");
    expect(row("Servers").style.paddingLeft).toBe("24px");
    expect(meta()).toBe("All entries · 3");
    expect(selected()).toBe("Gmail");
    expect($$(".rows .row small").map((s) => s.textContent)).toEqual(["ann@mail.example", "https://nas.local", " "]);
    expect($$(".rows .row .g").map((s) => s.textContent)).toEqual(["Personal", "Servers", ""]);
    expect($("[data-mock=EntryView]")!.textContent).toBe("e1");
    expect($(".brand b")!.textContent).toBe("Home");
    expect($(".foot.path")!.textContent).toBe("Saved to /home/me/Vault.kdbx · KDBX 4.1 · KeePass compatible");
  });

  it("draws a long list's first entries as they come, without a count, until the whole list; a failed list leaves none", async () => {
    for (const fails of [false, true]) {
      let ahead: Call | undefined;
      let settle: (list: EntrySummary[] | Error) => void = () => {};
      vault.rows = () => new Promise((resolve, reject) => (settle = (l) => (l instanceof Error ? reject(l) : resolve(l))));
      const asked = calls.length;
      // As the lock screen asks it, once the vault opens.
      firstList.ask();
      ahead = calls[asked];
      await show();
      act(() => ahead!.first!([gmail]));
      expect([listed(), meta(), selected()]).toEqual([["Gmail"], "All entries", "Gmail"]);
      await act(async () => settle(fails ? new Error("the list failed") : [gmail, nas, notes]));
      await flush();
      if (fails) {
        expect([listed(), meta(), toasts()]).toEqual([[], "All entries · 0", ["the list failed"]]);
      } else {
        expect([listed(), meta(), selected()]).toEqual([["Gmail", "NAS", "Notes"], "All entries · 3", "Gmail"]);
      }
      unmount();
    }
  });

  it("after the shown entry is removed, the first row of the new list is shown", async () => {
    await show();
    click($$(".rows .row")[1]);
    expect(mounted.props.EntryView).toMatchObject({ id: "e2", version: 0 });
    vault.rows = () => [gmail, notes];
    act(() => (mounted.props.EntryView.onChanged as (removed: boolean) => void)(true));
    await flush();
    expect(selected()).toBe("Gmail");
    expect(mounted.props.EntryView).toMatchObject({ id: "e1", version: 1 });
  });

  it("an empty vault: no rows, the new-entry button and the pick-an-entry placeholder", async () => {
    vault.rows = () => [];
    await show({ ...openStatus, info: { ...openStatus.info!, entries: 0, entriesInRecycleBin: 0 } });
    expect(meta()).toBe("All entries · 0");
    expect($(".rows .empty")!.textContent).toBe("No entries here yet. New entry");
    expect($(".placeholder")!.textContent).toBe("Choose an entry.");
    click($(".rows .empty button"));
    expect(mounted.props.EntryEditor).toMatchObject({ id: null, groupId: "root" });
  });

  it("a failed tree read is an error toast; the status failure is ignored", async () => {
    vault.fail = { groups: "the vault is locked", vault_status: "nope" };
    await show();
    expect(toasts()).toEqual(["the vault is locked"]);
    expect($$("[data-gid]")).toHaveLength(0);
  });
});

describe("search", () => {
  it("sends each edit at once, hides the group buttons, and Escape brings the list back", async () => {
    await show();
    click(row("Personal"));
    await flush();
    expect($$(".meta .gbtns button")).toHaveLength(5);
    type(byLabel("Search the vault"), "zz");
    await flush();
    expect(entriesArgs().at(-1)).toEqual({ group: "p", query: "zz" });
    expect(meta()).toBe('Results for "zz" · 0');
    expect($(".meta .gbtns")).toBeNull();
    expect($(".rows .empty")!.textContent).toBe("No entries found. New entry");
    key(byLabel("Search the vault")!, "Escape");
    await flush();
    expect(entriesArgs().at(-1)).toEqual({ group: "p", query: null });
    expect(listed()).toEqual(["Gmail"]);
  });

  it("drops a reply that arrives after a newer request was sent", async () => {
    let late: (rows: EntrySummary[]) => void = () => {};
    vault.rows = (args) => (args.query === "n" ? new Promise((r) => (late = r)) : byGroup(args));
    await show();
    type(byLabel("Search the vault"), "n");
    type(byLabel("Search the vault"), "na");
    await flush();
    expect(listed()).toEqual(["NAS"]);
    late([gmail, notes]);
    await flush();
    expect(listed()).toEqual(["NAS"]);
  });

  it("arrow keys move the selection within the rows", async () => {
    await show();
    const search = byLabel("Search the vault")!;
    const down = key(search, "ArrowDown");
    expect(down.defaultPrevented).toBe(true);
    expect(selected()).toBe("NAS");
    key(search, "ArrowDown");
    key($(".rows")!, "ArrowDown");
    expect(selected()).toBe("Notes");
    key($(".rows .row")!, "ArrowUp");
    expect(selected()).toBe("NAS");
  });

  it("the list is one Tab stop naming its active row, moved by Home and End; a press keeps the focus on it", async () => {
    await show();
    const list = $(".rows")!;
    expect([list.tabIndex, $$(".rows .row").map((r) => r.tabIndex)]).toEqual([0, [-1, -1, -1]]);
    expect(list.getAttribute("aria-activedescendant")).toBe("row-e1");
    expect(key(list, "End").defaultPrevented).toBe(true);
    expect([selected(), list.getAttribute("aria-activedescendant")]).toEqual(["Notes", "row-e3"]);
    key(list, "Home");
    expect(selected()).toBe("Gmail");
    // A press on a row leaves the focus on the list.
    list.focus();
    act(() => void $$(".rows .row")[1].dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true })));
    expect(document.activeElement).toBe(list);
  });
});

describe("list keys", () => {
  it.each([
    ["ArrowDown", 2, 3],
    ["ArrowDown", 9, 9],
    ["ArrowDown", -1, 0],
    ["ArrowUp", 0, 0],
    ["ArrowUp", -1, 0],
    ["PageDown", 2, 6],
    ["PageDown", 8, 9],
    ["PageUp", 5, 1],
    ["PageUp", 3, 0],
    ["Home", 7, 0],
    ["End", -1, 9],
    ["Enter", 3, null],
    ["a", 3, null],
  ] as const)("%s from row %i of 10 (4 in view) goes to %s", (k, from, to) => {
    expect(listKeyTarget(k, from, 10, 4)).toBe(to);
  });

  it("moves nowhere without rows, and a page is at least one row", () => {
    expect(listKeyTarget("End", -1, 0, 4)).toBe(-1);
    expect(listKeyTarget("PageDown", 0, 10, 0)).toBe(1);
  });
});

describe("keyboard shortcuts", () => {
  it("copy the selected entry's password and user name", async () => {
    await show();
    $(".rows")!.focus();
    const e = key(window, "c", { ctrlKey: true });
    key(window, "B", { metaKey: true });
    await flush();
    expect(e.defaultPrevented).toBe(true);
    expect(named(calls, "entry_copy").map((c) => c.args)).toEqual([
      { id: "e1", field: "password" },
      { id: "e1", field: "username" },
    ]);
    expect(toasts()).toEqual(["Password copied · cleared in 30 s", "Username copied · cleared in 30 s"]);
  });

  it("drop the notice of a copy answered after another entry was chosen", async () => {
    let answerCopy: (secs: number) => void = () => {};
    calls = fakeShell((call) => (call.cmd === "entry_copy" ? new Promise((r) => (answerCopy = r)) : answer(call)));
    await show();
    $(".rows")!.focus();
    key(window, "c", { ctrlKey: true });
    click($$(".rows .row")[1]);
    answerCopy(30);
    await flush();
    expect(named(calls, "entry_copy").map((c) => c.args)).toEqual([{ id: "e1", field: "password" }]);
    expect(toasts()).toEqual([]);
  });

  it("leave copying to the page with text selected or the focus in a field", async () => {
    await show();
    const text = $(".brand b")!.firstChild!;
    const range = document.createRange();
    range.selectNodeContents(text);
    window.getSelection()!.addRange(range);
    expect(key(window, "c", { ctrlKey: true }).defaultPrevented).toBe(false);
    window.getSelection()!.removeAllRanges();
    byLabel("Search the vault")!.focus();
    expect(key(window, "c", { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(key(window, "b", { ctrlKey: true }).defaultPrevented).toBe(false);
    await flush();
    expect(named(calls, "entry_copy")).toHaveLength(0);
  });

  it("focus the search, open the editor, lock, and do nothing while a dialog is open", async () => {
    await show();
    // The keycap and the tooltip name the Ctrl keys of this platform.
    expect([$(".search .kbd")!.textContent, $(".addbtn")!.title]).toEqual(["Ctrl+K", "New entry (Ctrl+N)"]);
    key(window, "k", { ctrlKey: true });
    expect(document.activeElement).toBe(byLabel("Search the vault"));
    key(window, "e", { ctrlKey: true });
    expect(mounted.props.EntryEditor).toMatchObject({ id: "e1", groupId: "p" });
    key(window, "l", { ctrlKey: true });
    key(window, "n", { ctrlKey: true });
    expect(onLock).not.toHaveBeenCalled();
    expect(mounted.props.EntryEditor).toMatchObject({ id: "e1" });
    act(() => (mounted.props.EntryEditor.onClose as () => void)());
    key(window, "n", { ctrlKey: true });
    expect(mounted.props.EntryEditor).toMatchObject({ id: null, groupId: "root" });
    act(() => (mounted.props.EntryEditor.onClose as () => void)());
    key(window, "l");
    expect(onLock).not.toHaveBeenCalled();
    key(window, "L", { ctrlKey: true });
    expect(onLock).toHaveBeenCalledTimes(1);
  });
});

describe("background check", () => {
  let hidden = false;
  beforeEach(() => {
    hidden = false;
    Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  });

  it("skips while hidden, runs once on showing, merges reload and keep a still-listed selection", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    await show();
    click($$(".rows .row")[1]);
    hidden = true;
    act(() => vi.advanceTimersByTime(30_000));
    expect(named(calls, "vault_sync")).toHaveLength(0);
    vault.sync = { merged: true, created: 1, updated: 0, moved: 0, deleted: 0, groups: 0, entries: 0, attachments: 0 };
    hidden = false;
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(named(calls, "vault_sync")).toHaveLength(1);
    expect(toasts()).toEqual(["Changes from another device merged"]);
    expect(named(calls, "groups")).toHaveLength(2);
    expect(selected()).toBe("NAS");
    vault.sync = null;
    vault.rows = () => [notes, gmail];
    act(() => vi.advanceTimersByTime(30_000));
    await flush();
    expect(named(calls, "vault_sync")).toHaveLength(2);
    expect(named(calls, "groups")).toHaveLength(2);
  });

  it("on a mobile device, a page hidden more than 30 s locks when it shows again", async () => {
    Object.defineProperty(navigator, "userAgent", { configurable: true, get: () => "Mozilla/5.0 (Linux; Android 14)" });
    // The shell's backend reads the device kind when it is made, at start-up.
    calls = fakeShell(answer);
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      await show();
      const hideFor = (ms: number) => {
        hidden = true;
        act(() => void document.dispatchEvent(new Event("visibilitychange")));
        vi.setSystemTime(Date.now() + ms);
        hidden = false;
        act(() => void document.dispatchEvent(new Event("visibilitychange")));
      };
      hideFor(30_000);
      expect(onLock).not.toHaveBeenCalled();
      hideFor(30_001);
      expect(onLock).toHaveBeenCalledTimes(1);
    } finally {
      delete (navigator as { userAgent?: string }).userAgent;
    }
  });

  it("reports each failed check and keeps checking", async () => {
    vault.fail = { vault_sync: "could not read" };
    await show();
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(toasts()).toEqual(["could not read", "could not read"]);
  });
});

describe("groups", () => {
  it("the only visible child has both move buttons disabled; the first cannot go up", async () => {
    await show();
    click(row("Servers"));
    await flush();
    expect([byLabel("Move group up"), byLabel("Move group down")].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
    click(row("Personal"));
    await flush();
    expect([byLabel("Move group up"), byLabel("Move group down")].map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, false]);
  });

  it("moving the second group up sends both ids; the switch to manual is told once", async () => {
    await show();
    click(row("Work"));
    await flush();
    vault.placeReply = "manual";
    const [p, w, bin] = vault.tree.children;
    vault.tree = { ...vault.tree, children: [w, p, bin] };
    click(byLabel("Move group up"));
    await flush();
    expect(named(calls, "group_place").map((c) => c.args)).toEqual([{ id: "w", parent: "root", order: ["w", "p"] }]);
    expect($(".sortbtn")!.textContent).toBe("Manual");
    expect($(".sortbtn")!.getAttribute("aria-label")).toBe("Group order: manual. Switch to alphabetical");
    click(byLabel("Move group down"));
    await flush();
    expect(named(calls, "group_place")[1].args).toEqual({ id: "w", parent: "root", order: ["p", "w"] });
    expect(toasts()).toEqual(["Group order: manual (you can switch back to A–Z in the sidebar)"]);
    expect(named(calls, "groups")).toHaveLength(3);
  });

  it("the sort button sends the settings back with the other order", async () => {
    await show();
    click($(".sortbtn"));
    await flush();
    expect(named(calls, "settings_set").map((c) => (c.args.settings as { groupSort: string }).groupSort)).toEqual(["manual"]);
    expect($(".sortbtn")!.textContent).toBe("Manual");
    expect(toasts()).toEqual(["Groups in your chosen order"]);
    vault.fail = { settings_set: "disk full" };
    click($(".sortbtn"));
    await flush();
    expect($(".sortbtn")!.textContent).toBe("Manual");
    expect(toasts().at(-1)).toBe("disk full");
  });

  it("the move dialog places without an order and opens the collapsed target", async () => {
    await show();
    click(byLabel("Collapse Work"));
    expect(row("Servers")).toBeUndefined();
    expect(selected()).toBe("Gmail");
    click(row("Personal"));
    await flush();
    click(byLabel("Move group"));
    type($("#move-to"), "w");
    click($$(".modal footer button")[1]);
    await flush();
    expect(named(calls, "group_place").map((c) => c.args)).toEqual([{ id: "p", parent: "w", order: [] }]);
    expect(row("Servers")).toBeDefined();
    expect($(".modal")).toBeNull();
  });

  it("new group goes under the selected group, or the root from the bin", async () => {
    await show();
    click(row("Recycle Bin"));
    await flush();
    click(byLabel("New group"));
    type($("input[aria-label='Group name']"), "Trips");
    click($$(".modal footer button")[1]);
    await flush();
    expect(named(calls, "group_add").map((c) => c.args)).toEqual([{ parent: "root", name: "Trips" }]);
  });

  it("deleting asks first, then recycles and shows all entries", async () => {
    await show();
    click(row("Work"));
    await flush();
    vault.confirm = false;
    click(byLabel("Delete group"));
    await flush();
    expect(named(calls, "group_delete")).toHaveLength(0);
    expect(named(calls, "plugin:dialog|message")[0].args).toMatchObject({
      message: 'Move the group "Work" (1 entry) to the recycle bin?', title: "Delete group",
    });
    vault.confirm = true;
    click(byLabel("Delete group"));
    await flush();
    expect(named(calls, "group_delete").map((c) => c.args)).toEqual([{ id: "w" }]);
    expect(toasts()).toEqual(["Group moved to the recycle bin"]);
    expect(meta()).toBe("All entries · 3");
  });

  it("bin view: only the empty button, disabled without rows, and no new-entry button", async () => {
    vault.rows = (args) => (args.group === "bin" && vault.confirm ? [notes] : byGroup(args));
    await show();
    click(row("Recycle Bin"));
    await flush();
    const empty = $(".meta .btn.link") as HTMLButtonElement;
    expect([empty.textContent, empty.disabled, $(".meta .gbtns")]).toEqual(["Empty", false, null]);
    click(empty);
    await flush();
    expect(named(calls, "recycle_empty")).toHaveLength(1);
    expect(toasts()).toEqual(["1 entry permanently deleted"]);
    vault.confirm = false;
    vault.sync = {};
    act(() => void window.dispatchEvent(new Event("focus")));
    await flush();
    expect(($(".meta .btn.link") as HTMLButtonElement).disabled).toBe(true);
    expect($(".rows .empty")!.textContent).toBe("The recycle bin is empty.");
  });

  it.each([
    ["Personal", "p"],
    ["Recycle Bin", "root"],
  ])("a new entry opened while %s is selected goes into group %s", async (name, groupId) => {
    await show();
    click(row(name));
    await flush();
    key(window, "n", { ctrlKey: true });
    expect(mounted.props.EntryEditor).toMatchObject({ id: null, groupId });
  });
});

describe("dragging groups", () => {
  function pointer(type: string, target: EventTarget, x: number, y: number) {
    act(() => void target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, clientX: x, clientY: y })));
  }
  /** Makes `el` the element under the pointer, inside a row 30 px high from y = 100. */
  function under(el: Element | null) {
    document.elementFromPoint = () => el;
    const rowEl = el?.closest("[data-gid]");
    if (rowEl) rowEl.getBoundingClientRect = () => ({ top: 100, height: 30, bottom: 130, left: 0, right: 200, width: 200, x: 0, y: 100 }) as DOMRect;
  }

  it("a press that moves less than 6 px is a click that selects", async () => {
    await show();
    under(row("Work"));
    pointer("pointerdown", row("Personal"), 10, 10);
    pointer("pointermove", window, 13, 14);
    pointer("pointerup", window, 13, 14);
    click(row("Personal"));
    await flush();
    expect(row("Personal").className).toBe("nav on");
    expect(named(calls, "group_place")).toHaveLength(0);
  });

  it.each<[string, number, Record<string, unknown>]>([
    ["inside", 115, { id: "p", parent: "s", order: [] }],
    ["before", 105, { id: "p", parent: "w", order: ["p", "s"] }],
    ["after", 125, { id: "p", parent: "w", order: ["s", "p"] }],
  ])("dropping %s a group places it there", async (zone, y, args) => {
    await show();
    under(row("Servers").querySelector(".n"));
    pointer("pointerdown", row("Personal"), 10, 10);
    pointer("pointermove", window, 10, y);
    expect(row("Personal").className).toContain("dragging");
    expect(row("Servers").className).toContain(`drop-${zone}`);
    pointer("pointerup", window, 10, y);
    click(row("Personal"));
    await flush();
    expect(named(calls, "group_place").map((c) => c.args)).toEqual([args]);
    expect(row("Personal").className).toBe("nav");
  });

  it.each<[string, () => Element | null]>([
    ["the all-entries row", () => $("nav.groups button.nav:not([data-gid])")],
    ["the recycle bin", () => row("Recycle Bin")],
    ["a subgroup of the dragged group", () => row("Servers")],
    ["outside the tree", () => null],
  ])("a drop on %s moves nothing", async (_, target) => {
    await show();
    under(target());
    pointer("pointerdown", row("Work"), 10, 10);
    pointer("pointermove", window, 10, 115);
    expect($$(".drop-inside, .drop-before, .drop-after")).toHaveLength(0);
    pointer("pointerup", window, 10, 115);
    await flush();
    expect(named(calls, "group_place")).toHaveLength(0);
  });

  it("a cancelled pointer ends the drag without placing, and the bin cannot be dragged", async () => {
    await show();
    under(row("Servers"));
    pointer("pointerdown", row("Personal"), 10, 10);
    pointer("pointermove", window, 10, 115);
    pointer("pointercancel", window, 10, 115);
    pointer("pointerdown", row("Recycle Bin"), 10, 10);
    pointer("pointermove", window, 10, 115);
    expect($$(".dragging")).toHaveLength(0);
    pointer("pointerup", window, 10, 115);
    await flush();
    expect(named(calls, "group_place")).toHaveLength(0);
  });
});

describe("dialogs and banners", () => {
  it("an entry picked in the health report is shown with no group and no query", async () => {
    calls = fakeShell((call) =>
      call.cmd === "health"
        ? { total: 3, weak: 1, reused: 0, old: 0, expired: 0, empty: 0, score: 66, items: [healthItem(nas, ["weak"])] }
        : answer(call),
    );
    await show();
    click(row("Personal"));
    await flush();
    click($$(".bottom button.nav")[0]);
    await flush();
    click($(".health-row"));
    await flush();
    expect($(".modal")).toBeNull();
    expect(entriesArgs().at(-1)).toEqual({ group: null, query: null });
    expect(selected()).toBe("NAS");
  });

  it("a weak key derivation shows the banner and the badge; strengthening asks and passes the new status", async () => {
    const weak = { ...openStatus, info: { ...openStatus.info!, kdfWeak: true, kdf: "AES-KDF (6000 rounds)" } };
    vault.status = weak;
    await show(weak);
    expect($(".bottom .badge")!.textContent).toBe("!");
    expect($(".detail .banner")!.textContent).toContain("(AES-KDF (6000 rounds))");
    click($(".detail .banner button"));
    await flush();
    expect(named(calls, "plugin:dialog|message")[0].args).toMatchObject({ message: "Strengthen?", title: "Strengthen protection" });
    expect(onStatus).toHaveBeenLastCalledWith(expect.objectContaining({ info: expect.objectContaining({ kdfWeak: false }) }));
    expect(toasts()).toEqual(["Protection strengthened and vault saved"]);
  });

  it("the unsaved banner saves again and reloads", async () => {
    await show({ ...openStatus, unsaved: true });
    click($(".detail .banner button"));
    await flush();
    expect(named(calls, "vault_save")).toHaveLength(1);
    expect(named(calls, "groups")).toHaveLength(2);
  });

  it("a save from the settings reads the vault again", async () => {
    await show();
    click($$(".bottom button.nav")[1]);
    act(() => (mounted.props.SettingsDialog.onSaved as () => void)());
    await flush();
    expect(named(calls, "groups")).toHaveLength(2);
  });

  it("the settings slot opens the KeePass import in its place", async () => {
    await show();
    click($$(".bottom button.nav")[1]);
    expect($("[data-mock=SettingsDialog]")).not.toBeNull();
    act(() => (mounted.props.SettingsDialog.onImport as () => void)());
    expect($("[data-mock=SettingsDialog]")).toBeNull();
    expect($("[data-mock=KeePassImportDialog]")).not.toBeNull();
  });
});

describe("compact layout", () => {
  beforeEach(() => {
    vi.stubGlobal("matchMedia", (q: string) => ({ matches: q === "(max-width: 720px)", addEventListener() {}, removeEventListener() {} }));
    window.matchMedia = globalThis.matchMedia;
  });

  it("shows one pane at a time with the bottom navigation; chips filter without leaving the list", async () => {
    await show();
    const app = () => $("[data-screen=workspace]")!.className;
    expect(app()).toBe("app compact pane-list");
    expect($$(".mnav button").map((b) => b.textContent)).toEqual(["Vault", "Generator", "Groups", "Settings"]);
    expect($(".foot.path")).toBeNull();
    click($$(".chips .chip")[1]);
    await flush();
    expect([app(), listed()]).toEqual(["app compact pane-list", ["Gmail"]]);
    click($(".rows .row"));
    expect(app()).toBe("app compact pane-detail");
    click(byLabel("Back to list"));
    expect(app()).toBe("app compact pane-list");
    // Enter in the list shows its entry, as a press on its row does.
    key($(".rows")!, "Enter");
    expect(app()).toBe("app compact pane-detail");
    click(byLabel("Back to list"));
    click($$(".mnav button")[1]);
    act(() => (mounted.props.GeneratorPanel.onUse as (v: string) => void)("s3cret-value"));
    expect(mounted.props.EntryEditor).toMatchObject({ id: null, initialPassword: "s3cret-value" });
    act(() => (mounted.props.EntryEditor.onSaved as (id: string) => void)("e2"));
    expect(app()).toBe("app compact pane-detail");
    click($$(".mnav button")[2]);
    click(row("Work"));
    expect(app()).toBe("app compact pane-list");
  });
});
