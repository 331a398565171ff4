import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  confirmDialog,
  credentialArgs,
  errorText,
  externalAddress,
  fileName,
  filePickers,
  invokeCommand,
  onVaultLocked,
  openExternalUrl,
  shortFolder,
  backendClient as api,
} from "../src/backend/client";
import { setBackend } from "../src/backend/backend";
import { demoBackend } from "../src/backend/demo/demoBackend";
import { fakeShell } from "./fake-shell";
import type { EntryInputDto, GenOptions, Settings } from "../src/backend/types";

const input: EntryInputDto = {
  title: "T", username: "u", password: "p", url: "", notes: "", tags: [], otp: null, customFields: [],
};
const settings: Settings = { autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: "name", quickUnlock: true, recent: [] };
const options = { mode: "password", length: 20 } as GenOptions;

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("argument objects sent to the shell", () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["settings", () => api.settings(), "settings_get", {}],
    ["setSettings", () => api.setSettings(settings), "settings_set", { settings }],
    ["forgetRecent", () => api.forgetRecent("/v.kdbx"), "recent_forget", { path: "/v.kdbx" }],
    ["open, empty password and no key file", () => api.open("/v.kdbx", { password: "" }), "vault_open", { path: "/v.kdbx", password: null, keyFile: null }],
    ["open, no credentials", () => api.open("/v.kdbx"), "vault_open", { path: "/v.kdbx", password: null, keyFile: null }],
    ["open with key file only", () => api.open("/v.kdbx", { keyFile: "/k.key" }), "vault_open", { path: "/v.kdbx", password: null, keyFile: "/k.key" }],
    ["create", () => api.create("/n.kdbx", "N", { password: "12345678", keyFile: "" }), "vault_create", { path: "/n.kdbx", name: "N", password: "12345678", keyFile: null }],
    ["inspect", () => api.inspect("/o.kdbx", { password: "pw" }), "vault_inspect", { path: "/o.kdbx", password: "pw", keyFile: null }],
    [
      "importCopy",
      () => api.importCopy("/s.kdbx", { password: "old" }, "/d.kdbx", { password: "", keyFile: "/new.key" }),
      "vault_import_copy",
      { request: { source: "/s.kdbx", password: "old", keyFile: null, dest: "/d.kdbx", newPassword: null, newKeyFile: "/new.key" } },
    ],
    ["importMerge", () => api.importMerge("/o.kdbx", { password: "pw" }), "vault_import", { path: "/o.kdbx", password: "pw", keyFile: null, mode: "merge" }],
    ["importCsv", () => api.importCsv("/x.csv"), "vault_import_csv", { path: "/x.csv" }],
    ["entries, empty search", () => api.entries("g1", ""), "entries", { group: "g1", query: null }],
    ["entries, whole vault", () => api.entries(null, undefined), "entries", { group: null, query: null }],
    ["entries, search", () => api.entries(null, "mail"), "entries", { group: null, query: "mail" }],
    ["reveal", () => api.reveal("e1", "recovery:2"), "entry_reveal", { id: "e1", field: "recovery:2" }],
    ["saveEntry, new", () => api.saveEntry(null, "g1", input), "entry_save", { id: null, group: "g1", input }],
    ["restoreEntry", () => api.restoreEntry("e1", 0), "entry_restore", { id: "e1", index: 0 }],
    ["recoveryMark", () => api.recoveryMark("e1", 2, true), "recovery_mark", { id: "e1", index: 2, used: true }],
    ["exportAttachment", () => api.exportAttachment("e1", "a.txt", "/out"), "attachment_export", { id: "e1", name: "a.txt", path: "/out" }],
    ["placeGroup", () => api.placeGroup("g2", "g1", ["g3", "g2"]), "group_place", { id: "g2", parent: "g1", order: ["g3", "g2"] }],
    ["emptyRecycleBin", () => api.emptyRecycleBin(), "recycle_empty", {}],
    ["generate", () => api.generate(options), "generate", { options }],
    ["otpApply", () => api.otpApply([{ key: 0, target: "new" }]), "otp_apply", { choices: [{ key: 0, target: "new" }] }],
    ["bridgeAnswer", () => api.bridgeAnswer("c1", false), "bridge_pair_answer", { clientId: "c1", accept: false }],
  ];

  it.each(cases)("%s", async (_name, run, cmd, args) => {
    const { calls } = fakeShell();
    await run();
    expect(calls).toEqual([{ cmd, args }]);
  });

  it("has one operation for each of 55 commands", async () => {
    const { calls } = fakeShell();
    const ops = Object.values(api) as ((...a: unknown[]) => Promise<unknown>)[];
    expect(ops).toHaveLength(55);
    for (const op of ops) await op("x", "y", "z", "w");
    expect(new Set(calls.map((c) => c.cmd)).size).toBe(55);
  });
});

describe("failures", () => {
  it("pass the shell's error text through unchanged", async () => {
    fakeShell(() => {
      throw "the vault is locked";
    });
    await expect(api.groups()).rejects.toBe("the vault is locked");
  });

  it.each([
    ["a text", "boom", "boom"],
    ["an error object", new Error("bad file"), "bad file"],
    ["an object with a message", { message: "m" }, "m"],
    ["a number", 42, "42"],
  ])("errorText of %s", (_n, reason, text) => {
    expect(errorText(reason)).toBe(text);
  });

  it("outside the shell an unknown command fails with the unknown-command text", async () => {
    setBackend(demoBackend());
    await expect(invokeCommand("local_vaults")).rejects.toMatch(/local_vaults/);
  });
});

describe("credentialArgs", () => {
  it("turns empty and absent texts into null", () => {
    expect(credentialArgs({ password: "", keyFile: undefined })).toEqual({ password: null, keyFile: null });
    expect(credentialArgs({ password: "pw", keyFile: "/k" })).toEqual({ password: "pw", keyFile: "/k" });
  });
});

describe("external addresses", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["https://example.com/a", "https://example.com/a"],
    ["http://x.test", "http://x.test"],
    ["HTTPS://Example.com/Path", "https://Example.com/Path"],
    ["Http://x.test", "http://x.test"],
    ["ftp://files.example.com", null],
    ["FTP://files.example.com", null],
    ["javascript:alert(1)", "https://javascript:alert(1)"],
  ])("%s → %s", (text, address) => {
    expect(externalAddress(text)).toBe(address);
  });

  it("inside the shell goes to the URL opener with the scheme in lower case", async () => {
    const { calls } = fakeShell();
    await openExternalUrl("HTTPS://Example.com");
    await openExternalUrl("ftp://nope");
    expect(calls).toEqual([{ cmd: "plugin:opener|open_url", args: { url: "https://Example.com" } }]);
  });
});

describe("pickers and dialogs inside the shell", () => {
  it("newVault adds .kdbx only when missing, in any letter case", async () => {
    const answers = ["/home/me/New", "/home/me/Old.KDBX", null];
    const { calls } = fakeShell(() => answers.shift());
    expect(await filePickers.newVault("Cofre.kdbx")).toBe("/home/me/New.kdbx");
    expect(await filePickers.newVault()).toBe("/home/me/Old.KDBX");
    expect(await filePickers.newVault()).toBeNull();
    expect(calls[0]).toEqual({
      cmd: "plugin:dialog|save",
      args: { options: { defaultPath: "Cofre.kdbx", filters: [{ name: "KeePass vault", extensions: ["kdbx"] }] } },
    });
    expect((calls[1].args.options as { defaultPath: string }).defaultPath).toBe("Vault.kdbx");
  });

  it("open pickers ask for one file and take only a single path text", async () => {
    const answers: unknown[] = [["/a", "/b"], "/v.kdbx"];
    const { calls } = fakeShell(() => answers.shift());
    expect(await filePickers.anyFile()).toBeNull();
    expect(await filePickers.imageFile()).toBe("/v.kdbx");
    expect(calls[0].args).toEqual({ options: { multiple: false, directory: false } });
    expect(calls[1].args).toEqual({
      options: { multiple: false, directory: false, filters: [{ name: "Image", extensions: ["png", "jpg", "jpeg"] }] },
    });
  });

  it("confirmDialog is true only when the OK label comes back", async () => {
    const answers = ["Delete", "Cancel"];
    const { calls } = fakeShell(() => answers.shift());
    expect(await confirmDialog("Sure?", "Delete entry", "Delete")).toBe(true);
    expect(await confirmDialog("Sure?", "Delete entry", "Delete")).toBe(false);
    expect(calls[0]).toEqual({
      cmd: "plugin:dialog|message",
      args: { message: "Sure?", title: "Delete entry", kind: "warning", buttons: { OkCancelCustom: ["Delete", "Cancel"] } },
    });
  });

  it("onVaultLocked listens through the event service and unsubscribes once", async () => {
    const { calls, callbacks } = fakeShell(({ cmd }) => (cmd === "plugin:event|listen" ? 7 : null));
    const reasons: string[] = [];
    const off = await onVaultLocked((r) => reasons.push(r));
    const [handler] = [...callbacks.keys()];
    expect(calls[0]).toEqual({ cmd: "plugin:event|listen", args: { event: "vault-locked", target: { kind: "Any" }, handler } });
    callbacks.get(handler)!({ event: "vault-locked", id: 7, payload: "inactivity" });
    expect(reasons).toEqual(["inactivity"]);
    off();
    off();
    expect(calls.filter((c) => c.cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "vault-locked", eventId: 7 } },
    ]);
    expect(callbacks.size).toBe(0);
  });
});

describe("outside the shell", () => {
  let prompts: [string, string][];
  beforeEach(() => {
    setBackend(demoBackend());
    prompts = [];
    vi.stubGlobal("window", {
      prompt: (text: string, value: string) => {
        prompts.push([text, value]);
        return "/typed/name";
      },
      confirm: () => true,
    });
  });

  it("pickers ask through a prompt and return the answer as typed", async () => {
    expect(await filePickers.newVault()).toBe("/typed/name");
    expect(await filePickers.keyFile()).toBe("/typed/name");
    expect(prompts).toEqual([
      ["Save the new vault to", "/demo/Vault.kdbx"],
      ["Path to the key file", "/demo/chave.keyx"],
    ]);
  });

  it("confirmDialog uses the browser's confirmation box", async () => {
    expect(await confirmDialog("Sure?")).toBe(true);
  });
});

describe("paths for display", () => {
  it.each([
    ["C:\\Users\\ana\\Documents\\Vaults\\p.kdbx", "~ / Documents / Vaults"],
    ["/home/ana/Documents/Vaults/p.kdbx", "~ / Documents / Vaults"],
    ["/home/ana/p.kdbx", "~"],
    ["/srv/a/b/c/d/p.kdbx", "b / c / d"],
    ["/demo/Pessoal.kdbx", "demo"],
    ["p.kdbx", ""],
  ])("shortFolder(%s) = %s", (path, folder) => {
    expect(shortFolder(path)).toBe(folder);
  });

  it("fileName splits at both separators", () => {
    expect(fileName("C:\\a\\b/c.kdbx")).toBe("c.kdbx");
    expect(fileName(null)).toBe("");
  });
});
