// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { BridgeInfo, MergeReport, Settings, VaultInfo, VaultStatus } from "../src/backend/types";
import { BridgeSettingsBox } from "../src/screens/BridgeSettingsBox";
import { PairingDialog } from "../src/screens/PairingDialog";
import { SettingsDialog, csvImportedText } from "../src/screens/SettingsDialog";
import { $, $$, answer, button, click, draw, emit, flush, later, sent, text, toasts, type } from "./ui-lock-harness";

const SETTINGS: Settings = {
  autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: "manual", quickUnlock: true,
  recent: [{ path: "/v/A.kdbx", keyFile: null, exists: true }],
};
const INFO: VaultInfo = {
  name: "Work", format: "KDBX 4.1", savesAs: "KDBX 4.1", formatChangesOnSave: false, kdf: "Argon2id (64 MiB, 3 iter., 2 threads)",
  kdfWeak: false, cipher: "ChaCha20", groups: 6, entries: 8, entriesInRecycleBin: 1, entriesWithTotp: 1, attachments: 1,
};
const STATUS: VaultStatus = { unlocked: true, path: "/home/ana/Work.kdbx", info: INFO, unsaved: false };
const WEAK: VaultStatus = { ...STATUS, info: { ...INFO, kdf: "AES-KDF (60000 rounds)", kdfWeak: true } };
const fail = (message: string) => () => {
  throw message;
};
const report = (entries: number, format: string | null): MergeReport => ({
  merged: false, created: 0, updated: 0, moved: 0, deleted: 0, groups: 1, entries, attachments: 0, format,
});

describe("settings dialog", () => {
  let drawn = 0;
  async function show(status: VaultStatus = STATUS, quickSupported = false, settings = SETTINGS) {
    answer({ settings_get: () => settings, quick_unlock_info: () => ({ supported: quickSupported, path: null }) });
    const props = {
      onClose: vi.fn(), onStatus: vi.fn(), onImport: vi.fn(), onImported: vi.fn(), onImportOtp: vi.fn(), onSaved: vi.fn(),
    };
    draw(<SettingsDialog key={++drawn} status={status} {...props} />);
    await flush();
    return props;
  }
  const select = (id: string) => $(`#${id}`) as HTMLSelectElement;
  const shown = (id: string) => [...select(id).options].find((o) => o.value === select(id).value)?.textContent;

  it("sends a changed setting with the rest as read and shows what was stored", async () => {
    await show();
    expect([shown("s-lock"), shown("s-clip")]).toEqual(["5 min", "30 s"]);
    expect([...select("s-lock").options].map((o) => o.textContent)).toEqual(["1 min", "2 min", "5 min", "10 min", "15 min", "30 min", "60 min", "Never"]);
    answer({ settings_set: ({ settings }) => ({ ...settings, clipboardClearSeconds: 30 }) });
    type(select("s-lock"), "0");
    await flush();
    expect(sent("settings_set")).toEqual([{ settings: { ...SETTINGS, autoLockMinutes: 0 } }]);
    expect(shown("s-lock")).toBe("Never");
  });

  it("loses no change made before the answer to the one before", async () => {
    await show();
    const replies: ReturnType<typeof later<Settings>>[] = [];
    answer({ settings_set: () => (replies.push(later<Settings>()), replies.at(-1)!.promise) });
    type(select("s-lock"), "0");
    type(select("s-clip"), "90");
    await flush();
    const both = { ...SETTINGS, autoLockMinutes: 0, clipboardClearSeconds: 90 };
    expect(sent("settings_set")).toEqual([{ settings: { ...SETTINGS, autoLockMinutes: 0 } }, { settings: both }]);
    expect([shown("s-lock"), shown("s-clip")]).toEqual(["Never", "90 s"]);
    // The first answer is older than the second change and does not put it back.
    await act(async () => replies[0].resolve({ ...SETTINGS, autoLockMinutes: 0 }));
    expect([shown("s-lock"), shown("s-clip")]).toEqual(["Never", "90 s"]);
    await act(async () => replies[1].resolve(both));
    expect([shown("s-lock"), shown("s-clip")]).toEqual(["Never", "90 s"]);
    // A later refusal goes back to what was stored last.
    answer({ settings_set: fail("could not write the settings") });
    type(select("s-lock"), "15");
    await flush();
    expect([shown("s-lock"), shown("s-clip")]).toEqual(["Never", "90 s"]);
  });

  it("shows a stored value that no choice offers, and puts a refused change back", async () => {
    answer({ settings_set: fail("could not write the settings") });
    await show(STATUS, false, { ...SETTINGS, autoLockMinutes: 240 });
    expect(shown("s-lock")).toBe("240 min");
    type(select("s-clip"), "90");
    await flush();
    expect(toasts()).toEqual(["could not write the settings"]);
    expect(shown("s-clip")).toBe("30 s");
  });

  it("offers the quick-unlock box only where the application supports it", async () => {
    await show();
    expect($("input[type=checkbox]")).toBeNull();
    await show(STATUS, true);
    const box = $("input[type=checkbox]") as HTMLInputElement;
    expect(box.checked).toBe(true);
    answer({ settings_set: ({ settings }) => settings });
    await click(box);
    expect(sent("settings_set").map((a) => a.settings.quickUnlock)).toEqual([false]);
    expect(box.checked).toBe(false);
  });

  it("describes the open vault, and no box without vault information", async () => {
    await show();
    expect(text(".vault-box .vault-path")).toBe("/home/ana/Work.kdbx");
    expect(text(".vault-facts")).toBe(
      "KDBX 4.1 · ChaCha20 · Argon2id (64 MiB, 3 iter., 2 threads)6 groups · 8 entries (1 in recycle bin) · 1 with 2FA · 1 attachments",
    );
    expect(text(".kdf-ok")).toBe("Master password protection is adequate");
    await show({ ...STATUS, info: null });
    expect($(".vault-box")).toBeNull();
  });

  it.each([
    ["cancelled", "Cancel", 0, []],
    ["confirmed", "Strengthen", 1, ["Protection strengthened and vault saved"]],
  ])("strengthens a weak key derivation only when %s", async (_, choice, runs, shownToasts) => {
    const { onStatus } = await show(WEAK);
    expect(text(".kdf-weak")).toContain("The master password protection is weak.");
    answer({ "plugin:dialog|message": () => choice, vault_strengthen_kdf: () => STATUS });
    await click(button("Strengthen"));
    expect(sent("plugin:dialog|message")[0]).toMatchObject({ title: "Strengthen protection", kind: "warning" });
    expect(sent("vault_strengthen_kdf")).toHaveLength(runs);
    expect(onStatus.mock.calls).toEqual(runs ? [[STATUS]] : []);
    expect(toasts()).toEqual(shownToasts);
  });

  it.each([
    [report(12, "OnePassword"), "12 entries imported from 1Password. Delete the CSV file."],
    [report(3, "Generic"), "3 entries imported. Delete the CSV file."],
    [report(1, null), "1 entry imported. Delete the CSV file."],
    [report(1, "Bitwarden"), "1 entry imported from Bitwarden. Delete the CSV file."],
  ])("tells what a CSV import brought in: %j", (r, expected) => {
    expect(csvImportedText(r)).toBe(expected);
  });

  it("imports a CSV file and closes; a failure keeps the dialog open", async () => {
    const { onClose, onImported } = await show();
    answer({ "plugin:dialog|open": () => "/d/export.csv", vault_import_csv: fail("the CSV file is too large") });
    await click(button("Import CSV…"));
    expect(toasts()).toEqual(["the CSV file is too large"]);
    expect(onClose).not.toHaveBeenCalled();
    answer({ vault_import_csv: () => report(2, "Chrome") });
    await click(button("Import CSV…"));
    expect(sent("vault_import_csv")[1]).toEqual({ path: "/d/export.csv" });
    expect(toasts()[1]).toBe("2 entries imported from Chrome. Delete the CSV file.");
    expect([onImported.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 1]);
  });

  it("saves now and has the workspace read the vault again, which the save may have merged into", async () => {
    const { onSaved } = await show();
    answer({ vault_save: fail("the file was changed elsewhere and could not be merged: damaged") });
    await click(button("Save now"));
    expect([toasts(), onSaved.mock.calls.length]).toEqual([["the file was changed elsewhere and could not be merged: damaged"], 0]);
    answer({ vault_save: () => ({ merged: true, created: 1, updated: 0, moved: 0, deleted: 0, groups: 0, entries: 0, attachments: 0, format: null }) });
    await click(button("Save now"));
    expect([toasts()[1], onSaved.mock.calls.length]).toEqual(["Vault saved", 1]);
  });

  it("stores the theme and language choices and redraws itself in the new language", async () => {
    await show();
    await click(button("Dark"));
    expect([localStorage.getItem("quillmar.theme"), document.documentElement.getAttribute("data-theme")]).toEqual(["dark", "dark"]);
    expect(button("Dark").getAttribute("aria-pressed")).toBe("true");
    await click(button("System"));
    expect([localStorage.getItem("quillmar.theme"), document.documentElement.hasAttribute("data-theme")]).toEqual([null, false]);
    await click(button("Português (Portugal)"));
    expect(text(".modal h2")).toBe("Definições");
    expect([localStorage.getItem("quillmar.lang"), document.documentElement.lang]).toEqual(["pt", "pt-PT"]);
  });
});

describe("bridge settings box", () => {
  const bridge = (browsers: [string, boolean][], supported = true, clients: BridgeInfo["clients"] = []): BridgeInfo => ({
    browsers: browsers.map(([browser, linked]) => ({ browser, linked })), clients, chromeExtensionId: "abcdefghijklmnopabcdefghijklmnop", supported,
  });
  async function show(info: BridgeInfo) {
    answer({ bridge_info: () => info });
    draw(<BridgeSettingsBox />);
    await flush();
  }
  const buttons = () => $$(".bridge .row-gap .btn").map((b) => b.textContent!.trim());

  it.each([
    ["all linked", [["Chrome", true], ["Firefox", true]], "Connected to: Chrome, Firefox.", ["Reconnect", "Disconnect"]],
    ["some linked", [["Chrome", true], ["Firefox", false]], "Connected to: Chrome. Not yet connected: Firefox.", ["Reconnect", "Disconnect"]],
    ["none linked", [["Chrome", false], ["Firefox", false]], "Not connected to any browser yet.", ["Connect to browsers"]],
    ["no browsers", [], "No Chrome, Edge, Brave or Firefox installation found.", []],
  ] as [string, [string, boolean][], string, string[]][])("with %s, says so and offers the matching buttons", async (_, browsers, line, offered) => {
    await show(bridge(browsers));
    expect(text(".bridge-text")).toBe(line);
    expect(buttons()).toEqual(offered);
  });

  it("where unsupported, offers no links but lists paired clients and the install hint", async () => {
    const clients = [
      { id: "c1", name: "Chrome on laptop", created: "2026-12-01 10:00", lastUsed: "2026-12-20 08:15" },
      { id: "c2", name: "Firefox", created: "2026-12-02 11:00", lastUsed: null },
    ];
    await show(bridge([["Chrome", true]], false, clients));
    expect(text(".bridge-text")).toBe("Not available on this operating system yet.");
    expect(buttons()).toEqual([]);
    expect($(".clients")!.getAttribute("aria-label")).toBe("Paired browsers");
    expect($$(".clients li .grow span").map((s) => s.textContent)).toEqual([
      "paired on 2026-12-01 10:00 · last used 2026-12-20 08:15",
      "paired on 2026-12-02 11:00",
    ]);
    expect($$(".bridge .hint code").map((c) => c.textContent)).toEqual(["extension/dist/chrome", "abcdefghijklmnopabcdefghijklmnop"]);
    expect(text(".bridge .hint b")).toBe("Pair");

    answer({ bridge_forget: fail("unknown home folder") });
    await click($$(".clients .btn")[1]);
    expect(toasts()).toEqual(["unknown home folder"]);
    expect($$(".clients li")).toHaveLength(2);
    answer({ bridge_forget: () => bridge([["Chrome", true]], false, clients.slice(0, 1)) });
    await click($$(".clients .btn")[1]);
    expect(sent("bridge_forget")).toEqual([{ id: "c2" }, { id: "c2" }]);
    expect($$(".clients li b").map((b) => b.textContent)).toEqual(["Chrome on laptop"]);
    expect(toasts()[1]).toBe("Firefox removed");
  });

  it("links the browsers and takes the new state from the reply", async () => {
    await show(bridge([["Chrome", false]]));
    answer({ bridge_install: () => bridge([["Chrome", true]]) });
    await click(button("Connect to browsers"));
    expect(text(".bridge-text")).toBe("Connected to: Chrome.");
    expect(toasts()).toEqual(["Browsers connected to Quillmar"]);
  });

  it("stays absent when the information cannot be read", async () => {
    answer({ bridge_info: fail("unknown home folder") });
    draw(<BridgeSettingsBox />);
    await flush();
    expect($(".bridge")).toBeNull();
  });
});

describe("pairing dialog", () => {
  const request = (clientId: string, name = clientId, code = "482913") => ({ clientId, name, code });
  const shownName = () => text(".pair-body b");

  it("queues requests, replaces a repeated client at the end, and moves on as soon as one is answered", async () => {
    const pending = later<unknown[]>();
    answer({ bridge_pending: () => pending.promise, bridge_pair_answer: () => null });
    draw(<PairingDialog />);
    await flush();
    expect($(".modal")).toBeNull();
    emit("bridge-pair", request("a", "Chrome"));
    emit("bridge-pair", request("b", "Firefox"));
    emit("bridge-pair", request("a", "Chrome again", "111222"));
    expect([shownName(), text(".pair-code")]).toEqual(["Firefox", "482 913"]);
    expect($(".pair-code")!.getAttribute("aria-label")).toBe("Pairing code");
    await click(button("Accept"));
    expect([shownName(), text(".pair-code")]).toEqual(["Chrome again", "111 222"]);
    expect(toasts()).toEqual(["Firefox connected to Quillmar"]);
    // The pending list, arriving late, replaces the queue.
    pending.resolve([request("c", "Brave"), request("d", "Edge")]);
    await flush();
    expect(shownName()).toBe("Brave");
    await click(button("Decline"));
    expect(sent("bridge_pair_answer")).toEqual([
      { clientId: "b", accept: true },
      { clientId: "c", accept: false },
    ]);
    expect(shownName()).toBe("Edge");
  });

  it("declines on Escape and shows the application's refusal of an expired request", async () => {
    answer({ bridge_pending: () => [request("a", "Chrome")], bridge_pair_answer: fail("the pairing request has expired") });
    draw(<PairingDialog />);
    await flush();
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    await flush();
    expect(sent("bridge_pair_answer")).toEqual([{ clientId: "a", accept: false }]);
    expect($(".modal")).toBeNull();
    expect(toasts()).toEqual(["the pairing request has expired"]);
  });

  it("ignores an event that is not a pairing request", async () => {
    draw(<PairingDialog />);
    await flush();
    emit("bridge-pair", { clientId: 7 });
    emit("bridge-pair", null);
    expect($(".modal")).toBeNull();
  });
});
