import { describe, expect, it } from "vitest";
import { DEMO_PASSWORD } from "../src/config";
import { createDemoBackend, demoStrength, demoTotp, foldText, pageDataSet } from "../src/backend/demo/demo";
import { customField } from "../src/backend/fields";
import type { EntryDetail, EntryInputDto, EntrySummary, GroupNode, HealthReport, OtpScanResult, VaultStatus } from "../src/backend/types";

const PATH = "/demo/Pessoal.kdbx";
const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const GITHUB = id(11);
const GMAIL = id(7);

async function opened(set: "pt" | "en" = "pt") {
  const demo = createDemoBackend(set);
  const call = <T = unknown>(cmd: string, args: Record<string, unknown> = {}) => demo.invoke(cmd, args) as Promise<T>;
  await call("vault_open", { path: PATH, password: DEMO_PASSWORD, keyFile: null });
  return call;
}

describe("opening and locking", () => {
  it("refuses missing and wrong passwords with their texts", async () => {
    const demo = createDemoBackend("pt");
    await expect(demo.invoke("vault_open", { path: PATH, password: null })).rejects.toBe("enter the master password or the key file");
    await expect(demo.invoke("vault_open", { path: PATH, password: "nope" })).rejects.toBe("wrong master password or key file");
    await expect(demo.invoke("groups")).rejects.toBe("the vault is locked");
  });

  it("keeps changes for the same path and seeds again for another", async () => {
    const call = await opened();
    expect(await call("entry_delete", { id: GMAIL })).toBe("recycled");
    await call("vault_lock");
    await call("vault_open", { path: PATH, password: DEMO_PASSWORD });
    const list = await call<EntrySummary[]>("entries", { group: null, query: null });
    expect(list.map((e) => e.id)).not.toContain(GMAIL);
    await call("vault_open", { path: "/demo/Outro.kdbx", password: DEMO_PASSWORD });
    const all = await call<EntrySummary[]>("entries", { group: null, query: null });
    expect(all.map((e) => e.id)).toContain(GMAIL);
    const s = await call<{ recent: { path: string }[] }>("settings_get");
    expect(s.recent.map((r) => r.path)).toEqual(["/demo/Outro.kdbx", PATH]);
  });

  it("quick unlock reopens once after a lock", async () => {
    const call = await opened();
    await call("vault_lock");
    expect(await call("quick_unlock_info")).toEqual({ supported: true, path: PATH });
    expect((await call<VaultStatus>("vault_quick_unlock")).unlocked).toBe(true);
    await call("vault_lock");
    await call("settings_set", { settings: { autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: "name", quickUnlock: true, recent: [] } });
    await call("vault_quick_unlock");
    await expect(call("vault_quick_unlock")).rejects.toBe("type the master password to unlock");
  });

  it("creates an empty vault with the sample groups and checks the password length", async () => {
    const demo = createDemoBackend("en");
    await expect(demo.invoke("vault_create", { path: "/n.kdbx", name: "N", password: "1234567" })).rejects.toBe(
      "the master password must be at least 8 characters",
    );
    const status = (await demo.invoke("vault_create", { path: "/n.kdbx", name: "N", password: "12345678" })) as VaultStatus;
    expect(status).toMatchObject({ unlocked: true, path: "/n.kdbx", info: { name: "Personal", groups: 6, entries: 0 } });
  });

  it("describes an inspected file as an older format without opening it", async () => {
    const demo = createDemoBackend("pt");
    const info = await demo.invoke("vault_inspect", { path: "/x.kdbx", password: DEMO_PASSWORD });
    expect(info).toMatchObject({ format: "KDBX 3.1", savesAs: "KDBX 4.1", formatChangesOnSave: true, kdf: "AES-KDF (6000 rounds)", kdfWeak: true });
    expect((await demo.invoke("vault_status")) as VaultStatus).toMatchObject({ unlocked: false });
    await expect(demo.invoke("vault_inspect", { path: "/x.kdbx" })).rejects.toBe("wrong master password or key file");
  });
});

describe("sample vault", () => {
  it.each(["pt", "en"] as const)("%s set: groups, counts and strengths", async (set) => {
    const call = await opened(set);
    const tree = await call<GroupNode>("groups");
    expect(tree.id).toBe(id(1));
    expect(tree.totalCount).toBe(8);
    expect(tree.children.filter((c) => c.isRecycleBin)).toHaveLength(1);
    const work = tree.children.find((c) => c.id === id(4))!;
    expect([work.entryCount, work.totalCount, work.children[0].id]).toEqual([1, 2, id(5)]);
    const strengths: string[] = [];
    for (let n = 7; n <= 14; n++) strengths.push((await call<EntryDetail>("entry_get", { id: id(n) })).passwordStrength);
    expect(strengths).toEqual(["Strong", "Fair", "Strong", "Strong", "Strong", "Strong", "Weak", "VeryWeak"]);
    const gh = await call<EntryDetail>("entry_get", { id: GITHUB });
    expect(gh).toMatchObject({ historyCount: 1, attachments: [{ name: "recovery-codes.txt", size: 1229 }] });
    expect(gh.customFields).toEqual([{ key: "Códigos de recuperação", protected: true, value: null }]);
    expect(gh.summary).toMatchObject({ tags: ["dev", "2FA"], hasTotp: true, groupPath: [set === "pt" ? "Trabalho" : "Work"] });
  });

  it("orders groups by folded name while the sort is by name", async () => {
    const call = await opened();
    const names = (await call<GroupNode>("groups")).children.map((c) => c.name);
    expect(names).toEqual(["Bancos e finanças", "Email", "Reciclagem", "Trabalho"]);
  });
});

describe("listing and searching", () => {
  it("finds a word of the web address in any case, needs every word, and skips the recycle bin", async () => {
    const call = await opened();
    const find = async (query: string) => (await call<EntrySummary[]>("entries", { group: null, query })).map((e) => e.id);
    expect(await find("GOOGLE")).toEqual([GMAIL]);
    expect(await find("gmail ana.silva")).toContain(GMAIL);
    expect(await find("gmail outlook")).toEqual([]);
    expect(await find("antiga")).toEqual([]);
    expect(await find("financas")).toEqual([id(9), id(10)]);
    expect(await find("FINANÇAS portal")).toEqual([id(10)]);
  });

  it("lists a group's own entries only, the recycle bin's included when asked", async () => {
    const call = await opened();
    const list = async (group: string) => (await call<EntrySummary[]>("entries", { group, query: null })).map((e) => e.id);
    expect(await list(id(4))).toEqual([GITHUB]);
    expect(await list(id(6))).toEqual([id(14)]);
    const all = await call<EntrySummary[]>("entries", { group: null, query: null });
    expect(all).toHaveLength(7);
    expect(all.map((e) => foldText(e.title))).toEqual([...all.map((e) => foldText(e.title))].sort((a, b) => a.localeCompare(b)));
  });
});

describe("entries", () => {
  it("saving unchanged adds no history; a changed password adds one and updates modified", async () => {
    const call = await opened();
    const form = await call<EntryInputDto>("entry_for_edit", { id: GMAIL });
    await call("entry_save", { id: GMAIL, group: id(2), input: form });
    expect((await call<EntryDetail>("entry_get", { id: GMAIL })).historyCount).toBe(0);
    await call("entry_save", { id: GMAIL, group: id(2), input: { ...form, password: "changed" } });
    const detail = await call<EntryDetail>("entry_get", { id: GMAIL });
    expect(detail.historyCount).toBe(1);
    expect(detail.summary.modified).not.toBe("2026-12-17T10:00:00Z");
    expect(detail.summary.modified).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    await expect(call("entry_save", { id: null, group: id(2), input: { ...form, title: "  " } })).rejects.toBe("a title is required");
  });

  it("new entries get the next identifier", async () => {
    const call = await opened();
    const form = await call<EntryInputDto>("entry_for_edit", { id: GMAIL });
    expect(await call("entry_save", { id: null, group: id(2), input: form })).toBe(id(15));
  });

  it("reveals fields, recovery codes and refuses what is missing", async () => {
    const call = await opened();
    const reveal = (field: string) => call("entry_reveal", { id: GITHUB, field });
    expect(await reveal("recovery:1")).toBe("a3fd-82nw");
    expect(await reveal("Códigos de recuperação")).toContain("✓ a3fd-82nw");
    expect(await reveal("totp")).toBe("123456");
    await expect(reveal("recovery:3")).rejects.toBe("invalid code");
    await expect(reveal("PIN")).rejects.toBe('field "PIN" doesn\'t exist');
    await expect(call("entry_reveal", { id: id(99), field: "password" })).rejects.toBe("entry not found");
    expect(await call("entry_copy", { id: GITHUB, field: "password" })).toBe(30);
  });

  it("keeps custom fields named like the entry's own fields apart from them", async () => {
    const call = await opened();
    const form = await call<EntryInputDto>("entry_for_edit", { id: GMAIL });
    const customFields = ["password", "username", "totp", "recovery:0"].map((key) => ({ key, value: `custom ${key}`, protected: true }));
    await call("entry_save", { id: GMAIL, group: id(2), input: { ...form, customFields } });
    const reveal = (field: string) => call("entry_reveal", { id: GMAIL, field });
    expect(await reveal("password")).toBe(form.password);
    expect(await reveal("totp")).toBe("123456");
    for (const { key, value } of customFields) expect(await reveal(customField(key))).toBe(value);
    await expect(reveal(customField("PIN"))).rejects.toBe('field "PIN" doesn\'t exist');
  });

  it("marks one recovery code used or unused and refuses an index past the end", async () => {
    const call = await opened();
    const codes = () => call<string>("entry_reveal", { id: GITHUB, field: "Códigos de recuperação" });
    const before = await codes();
    await call("recovery_mark", { id: GITHUB, index: 2, used: true });
    expect(await codes()).toBe("k7p2-x9qm\n✓ a3fd-82nw\n✓ r5tz-4hyb");
    await call("recovery_mark", { id: GITHUB, index: 2, used: false });
    expect(await codes()).toBe(before);
    await expect(call("recovery_mark", { id: GITHUB, index: 5, used: true })).rejects.toBe("invalid code");
    expect(await codes()).toBe(before);
    await expect(call("recovery_mark", { id: GMAIL, index: 0, used: true })).rejects.toBe("the entry has no recovery codes");
  });

  it("restores a history version and keeps the replaced one", async () => {
    const call = await opened();
    await call("entry_restore", { id: GITHUB, index: 0 });
    expect(await call("entry_reveal", { id: GITHUB, field: "password" })).toBe("gh-pwd");
    // Newest first, as the application lists them: the stored version comes after the replaced one.
    const versions = await call<{ modified: string }[]>("entry_history", { id: GITHUB });
    expect(versions.map((v) => v.modified === "2026-10-02T09:00:00Z")).toEqual([false, true]);
  });

  it("gives the same six digits for a whole 30-second window", () => {
    const t0 = 1_800_000_000 - (1_800_000_000 % 30);
    const a = demoTotp(t0);
    const b = demoTotp(t0 + 29);
    expect(a.code).toMatch(/^\d{6}$/);
    expect(b.code).toBe(a.code);
    expect([a.remaining, b.remaining, a.period]).toEqual([30, 1, 30]);
    expect(demoTotp(t0 + 30).code).not.toBe(a.code);
  });

  it("attachments: added by file name, removal and export need the name", async () => {
    const call = await opened();
    expect(await call("attachment_add", { id: GMAIL, path: "/demo/documento.pdf" })).toBe("documento.pdf");
    expect(await call("attachment_add", { id: GMAIL, path: "/demo/" })).toBe("anexo");
    await call("attachment_remove", { id: GMAIL, name: "documento.pdf" });
    await expect(call("attachment_export", { id: GMAIL, name: "documento.pdf", path: "/x" })).rejects.toBe("attachment not found");
  });
});

describe("groups", () => {
  it("deleting recycles first, then deletes from inside the bin; the bin and the root stay", async () => {
    const call = await opened();
    expect(await call("group_delete", { id: id(4) })).toBe("recycled");
    expect(await call("group_delete", { id: id(5) })).toBe("deleted");
    const bin = (await call<GroupNode>("groups")).children.find((c) => c.isRecycleBin)!;
    expect(bin.children.map((c) => c.id)).toEqual([id(4)]);
    expect(bin.totalCount).toBe(2);
    await expect(call("entry_get", { id: id(12) })).rejects.toBe("entry not found");
    await expect(call("group_delete", { id: id(6) })).rejects.toBe("invalid operation");
    await expect(call("group_delete", { id: id(1) })).rejects.toBe("invalid operation");
  });

  it("emptying the bin removes its entries and groups and counts the entries", async () => {
    const call = await opened();
    await call("group_delete", { id: id(4) });
    expect(await call("recycle_empty")).toBe(3);
    const bin = (await call<GroupNode>("groups")).children.find((c) => c.isRecycleBin)!;
    expect([bin.totalCount, bin.children.length]).toEqual([0, 0]);
  });

  it("placing reorders siblings, switches to manual order and refuses a group into itself", async () => {
    const call = await opened();
    const order = [id(4), id(2), id(3), id(6)];
    expect(await call("group_place", { id: id(4), parent: id(1), order })).toBe("manual");
    expect((await call<GroupNode>("groups")).children.map((c) => c.id)).toEqual(order);
    await expect(call("group_place", { id: id(4), parent: id(5), order: [] })).rejects.toBe("a group can't be moved into itself");
    await expect(call("group_add", { parent: id(1), name: "  " })).rejects.toBe("enter a name");
  });

  it("survives a loop of parents made by group_move", async () => {
    const call = await opened();
    await call("group_move", { id: id(4), parent: id(5) });
    const tree = await call<GroupNode>("groups");
    expect(tree.children.map((c) => c.id)).not.toContain(id(4));
    expect(await call("group_delete", { id: id(4) })).toBe("recycled");
  });
});

describe("generator and strength", () => {
  it("fails without any character set and joins passphrase words with the separator", async () => {
    const demo = createDemoBackend("pt");
    const off = { mode: "password", length: 10, lowercase: false, uppercase: false, digits: false, symbols: false };
    await expect(demo.invoke("generate", { options: off })).rejects.toBe("choose at least one character set");
    const words = ["vale", "mar", "sol", "pedra", "ponte", "lume", "trigo", "nuvem", "rio", "serra"];
    const { value } = (await demo.invoke("generate", { options: { mode: "passphrase", words: 4, separator: "." } })) as { value: string };
    expect(value.split(".")).toHaveLength(4);
    for (const w of value.split(".")) expect(words).toContain(w);
    const { value: digits } = (await demo.invoke("generate", { options: { ...off, digits: true } })) as { value: string };
    expect(digits).toMatch(/^[2-9]{10}$/);
  });

  it.each([
    ["", 0, "VeryWeak"],
    ["abc", 14, "VeryWeak"],
    ["pipocas", 33, "Weak"],
    ["sol2024ab", 47, "Fair"],
    ["T7#qLm2!vRx9@Kp4", 105, "Strong"],
    ["a".repeat(28), 132, "VeryStrong"],
  ])("strength of %j is %i bits, %s", (text, bits, cls) => {
    expect(demoStrength(text)).toEqual([bits, cls]);
  });
});

describe("health", () => {
  it("counts weak and reused passwords outside the recycle bin", async () => {
    const call = await opened();
    const form = await call<EntryInputDto>("entry_for_edit", { id: id(8) });
    await call("entry_save", { id: id(8), group: id(2), input: { ...form, password: "T7#qLm2!vRx9@Kp4" } });
    const report = await call<HealthReport>("health");
    expect(report).toMatchObject({ total: 7, weak: 1, reused: 2, empty: 0, old: 0, expired: 0, score: 57 });
    expect(report.items.map((i) => [i.entry.id, i.issues, i.reusedWith])).toEqual([
      [GMAIL, ["reused"], 1],
      [id(8), ["reused"], 1],
      [id(13), ["weak"], 0],
    ]);
  });
});

describe("one-time-code import", () => {
  it("adds an otpauth account once and matches the migration accounts to entries", async () => {
    const call = await opened();
    const [qr] = await call<string[]>("qr_decode", { data: "data:image/png;base64,AAAA" });
    expect((await call<OtpScanResult>("otp_scan", { text: qr })).added).toBe(1);
    const again = await call<OtpScanResult>("otp_scan", { text: qr });
    expect(again).toMatchObject({ added: 0, batch: null });
    expect(again.items[0]).toMatchObject({ issuer: "Dropbox", name: "ana.silva@gmail.com", supported: true, suggested: null, candidates: [] });
    const batch = await call<OtpScanResult>("otp_scan", { text: "otpauth-migration://offline?data=x" });
    expect(batch).toMatchObject({ added: 2, batch: [1, 1] });
    expect(batch.items[1]).toMatchObject({ issuer: "Google", suggested: GMAIL, already: false });
    await expect(call("otp_scan", { text: "hello" })).rejects.toBe("couldn't import: this QR code is not for two-step verification");
  });

  it("applies choices: link, new entry in Autenticador, skip; then empties the list", async () => {
    const call = await opened();
    await call("otp_scan", { text: "otpauth-migration://offline?data=x" });
    await call("otp_scan", { text: "otpauth://hotp/Bank:me?secret=AAAA" });
    const report = await call("otp_apply", {
      choices: [
        { key: 0, target: GMAIL },
        { key: 1, target: "new" },
        { key: 2, target: "skip" },
        { key: 9, target: "new" },
      ],
    });
    expect(report).toEqual({ linked: 1, created: 1, skipped: 2 });
    expect(await call("otp_pending")).toEqual([]);
    expect((await call<EntryDetail>("entry_get", { id: GMAIL })).summary.hasTotp).toBe(true);
    const auth = (await call<GroupNode>("groups")).children.find((c) => c.name === "Autenticador")!;
    expect(auth.entryCount).toBe(1);
  });

  it("keeps choices applied before a missing entry and the pending list", async () => {
    const call = await opened();
    await call("otp_scan", { text: "otpauth-migration://offline?data=x" });
    await expect(
      call("otp_apply", { choices: [{ key: 0, target: GMAIL }, { key: 1, target: id(99) }] }),
    ).rejects.toBe("entry not found");
    expect((await call<EntryDetail>("entry_get", { id: GMAIL })).summary.hasTotp).toBe(true);
    expect(await call<unknown[]>("otp_pending")).toHaveLength(2);
  });
});

describe("imports and the rest", () => {
  it("imports add one fixed entry in a new group", async () => {
    const call = await opened();
    expect(await call("vault_import", { path: "/o.kdbx", password: DEMO_PASSWORD, keyFile: null, mode: "merge" })).toEqual({
      merged: false, created: 0, updated: 0, moved: 0, deleted: 0, groups: 0, entries: 1, attachments: 0,
    });
    expect(await call("vault_import_csv", { path: "/demo/bitwarden.csv" })).toMatchObject({ format: "Bitwarden", groups: 1 });
    await expect(call("vault_import_csv", { path: "/demo/bitwarden.CSV" })).rejects.toMatch(/CSV/);
    const names = (await call<GroupNode>("groups")).children.map((c) => c.name);
    expect(names).toEqual(expect.arrayContaining(["Importado — Outro", "Importado — CSV"]));
  });

  it("answers with copies, asynchronously, and refuses unknown commands at once", async () => {
    const demo = createDemoBackend("pt");
    const a = (await demo.invoke("settings_get")) as { autoLockMinutes: number };
    a.autoLockMinutes = 99;
    expect(((await demo.invoke("settings_get")) as { autoLockMinutes: number }).autoLockMinutes).toBe(5);
    await expect(demo.invoke("local_path", { name: "x" })).rejects.toBe("unknown command: local_path");
    expect(await demo.invoke("activity")).toBeNull();
    await expect(demo.invoke("bridge_pair_answer", { clientId: "c", accept: true })).rejects.toBe("the pairing request has expired");
    expect(await demo.invoke("bridge_install")).toMatchObject({ browsers: [{ browser: "Chrome", linked: true }, { browser: "Firefox", linked: true }], supported: true });
  });

  it.each([
    ["?demo=en", "en"],
    ["?demo=EN", "pt"],
    ["", "pt"],
  ])("data set of %j is %s", (search, set) => {
    expect(pageDataSet(search)).toBe(set);
  });
});
