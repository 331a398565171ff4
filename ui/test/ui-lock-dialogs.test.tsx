// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { MergeReport, VaultInfo, VaultStatus } from "../src/backend/types";
import { setLanguageChoice } from "../src/i18n/i18n";
import { CreateVaultDialog } from "../src/screens/CreateVaultDialog";
import { KeePassImportDialog } from "../src/screens/KeePassImportDialog";
import { $, $$, answer, button, click, draw, flush, sent, text, toasts, type } from "./ui-lock-harness";

const OPEN: VaultStatus = { unlocked: true, path: "/v/New.kdbx", info: null, unsaved: false };
const fail = (message: string) => () => {
  throw message;
};
const saveDefaults = () => sent("plugin:dialog|save").map((a) => a.options.defaultPath);

async function typeNewMaster(first: string, second = first) {
  type($("#np1"), first);
  type($("#np2"), second);
  await flush();
}

describe("create-vault dialog", () => {
  const primary = () => button("Create vault");

  async function show() {
    const props = { onClose: vi.fn(), onCreated: vi.fn() };
    draw(<CreateVaultDialog {...props} />);
    await flush();
    return props;
  }

  it.each([
    ["en", "", "Vault.kdbx"],
    ["pt", "", "Cofre.kdbx"],
    ["en", "Family", "Family.kdbx"],
  ])("in %s, the name %j suggests the file %s", async (lang, name, file) => {
    setLanguageChoice(lang as "en" | "pt");
    await show();
    type($("#vn"), name);
    answer({ "plugin:dialog|save": () => null });
    await click($(".keyfile")!);
    expect(saveDefaults()).toEqual([file]);
  });

  it("starts with the default name and enables creating only with a file and a valid password", async () => {
    await show();
    expect(($("#vn") as HTMLInputElement).value).toBe("Personal");
    answer({ "plugin:dialog|save": () => "/v/New.kdbx" });
    await click($(".keyfile")!);
    expect(text(".keyfile span")).toBe("New.kdbx");
    await typeNewMaster("1234567");
    expect(primary().disabled).toBe(true);
    await typeNewMaster("12345678");
    expect(primary().disabled).toBe(false);
    answer({ "plugin:dialog|save": () => null });
    await click($(".keyfile")!);
    expect(text(".keyfile span")).toBe("Choose where to save…");
    expect(primary().disabled).toBe(true);
  });

  it("creates with the name as typed and no key file; a refusal keeps the dialog and its values", async () => {
    const { onCreated } = await show();
    type($("#vn"), "  Family ");
    answer({ "plugin:dialog|save": () => "/v/Family.kdbx", vault_create: fail("a file with that name already exists") });
    await click($(".keyfile")!);
    await typeNewMaster("correct horse");
    await click(primary());
    expect(text("[role=alert]")).toBe("a file with that name already exists");
    expect(primary().disabled).toBe(false);
    expect(($("#vn") as HTMLInputElement).value).toBe("  Family ");
    answer({ vault_create: () => OPEN });
    await click(primary());
    expect(sent("vault_create")[1]).toEqual({ path: "/v/Family.kdbx", name: "  Family ", password: "correct horse", keyFile: null });
    expect(onCreated).toHaveBeenCalledWith(OPEN);
    expect($("[role=alert]")).toBeNull();
  });
});

const INFO: VaultInfo = {
  name: "Personal", format: "KDBX 3.1", savesAs: "KDBX 4.0", formatChangesOnSave: true, kdf: "AES-KDF (60000 rounds)",
  kdfWeak: true, cipher: "AES-256", groups: 7, entries: 120, entriesInRecycleBin: 20, entriesWithTotp: 4, attachments: 2,
};
const REPORT: MergeReport = { merged: false, created: 0, updated: 0, moved: 0, deleted: 0, groups: 1, entries: 3, attachments: 0 };

describe("KeePass import dialog", () => {
  const choices = () => $$(".choice").map((c) => [c.querySelector("b")!.textContent, c.classList.contains("on")]);
  const primary = () => $(".modal footer .btn.primary") as HTMLButtonElement;

  async function show(openVault?: string, info: VaultInfo = INFO) {
    const props = { onClose: vi.fn(), onOpened: vi.fn(), onMerged: vi.fn() };
    answer({ "plugin:dialog|open": () => "/home/ana/Personal.kdbx", vault_inspect: () => info });
    draw(<KeePassImportDialog {...props} openVault={openVault} />);
    await flush();
    return props;
  }

  async function readFile(password = "old secret") {
    await click($(".keyfile")!);
    type($("#ip"), password);
    await click(primary());
  }

  it("reads the file with a password or a key file alone, and shows what it holds", async () => {
    await show();
    expect(primary().disabled).toBe(true);
    await click($$(".keyfile")[0]);
    expect(text(".field .hint[title]")).toBe("/home/ana/Personal.kdbx");
    expect(primary().disabled).toBe(true);
    answer({ "plugin:dialog|open": () => "/keys/k.keyx" });
    await click(button("Choose key file…"));
    expect(primary().disabled).toBe(false);
    await click(primary());
    expect(sent("vault_inspect")).toEqual([{ path: "/home/ana/Personal.kdbx", password: null, keyFile: "/keys/k.keyx" }]);
    expect(text(".banner.info")).toBe("Personal.kdbx unlocked · KDBX 3.1 · AES-256 · AES-KDF (60000 rounds)");
    expect($$(".stat").map((s) => s.textContent)).toEqual(["100entries", "7groups", "4with 2FA code", "2attachments"]);
    expect(text(".choice.on .choice-body")).toContain("On the first change it becomes KDBX 4.0");
    expect($$(".steps span").map((s) => s.className)).toEqual(["", "", "on"]);
  });

  it("a wrong password keeps step 1 with the message", async () => {
    await show();
    answer({ vault_inspect: fail("wrong master password or key file") });
    await readFile();
    expect(text("[role=alert]")).toBe("wrong master password or key file");
    expect($("#ip")).not.toBeNull();
  });

  it.each([
    ["from the lock screen: open and copy, open chosen", undefined, [true, false], "Open vault"],
    ["with an open vault: merge too, chosen first", "Work.kdbx", [false, false, true], "Import 100 entries"],
  ])("offers its choices %s", async (_, openVault, chosen, label) => {
    await show(openVault);
    await readFile();
    expect(choices().map((c) => c[1])).toEqual(chosen);
    expect(choices().map((c) => c[0])).toEqual(
      ["Use this file as my vault", "Copy to a new vault", "Merge into the open vault (Work.kdbx)"].slice(0, chosen.length),
    );
    expect(primary().textContent).toBe(label);
  });

  it("leaves out the format sentence for a file that keeps its format, and counts one entry in the singular", async () => {
    await show("Work.kdbx", { ...INFO, formatChangesOnSave: false, entries: 2, entriesInRecycleBin: 1 });
    await readFile();
    expect($$(".choice-body")[0].textContent).not.toContain("first change");
    expect(primary().textContent).toBe("Import 1 entry");
  });

  it("opens the file itself with the credentials of step 1", async () => {
    const { onOpened, onClose } = await show();
    await readFile();
    answer({ vault_open: () => OPEN });
    await click(primary());
    expect(sent("vault_open")).toEqual([{ path: "/home/ana/Personal.kdbx", password: "old secret", keyFile: null }]);
    expect(onOpened).toHaveBeenCalledWith(OPEN);
    expect(onClose).toHaveBeenCalled();
  });

  it("copies to a new vault once a destination and a new password are given; the password is asked anew after leaving", async () => {
    const { onOpened } = await show();
    await readFile();
    await click($$(".choice input")[1]);
    expect(primary().disabled).toBe(true);
    answer({ "plugin:dialog|save": () => "/v/Copy.kdbx" });
    await click(button("Choose where to save the new vault…"));
    expect(saveDefaults()).toEqual(["Vault.kdbx"]);
    await typeNewMaster("new secret 1");
    expect(primary().disabled).toBe(false);
    await click($$(".choice input")[0]);
    await click($$(".choice input")[1]);
    expect(($("#np1") as HTMLInputElement).value).toBe("");
    expect(primary().disabled).toBe(true);
    expect(text(".copy-options .keyfile")).toBe("Copy.kdbx");
    await typeNewMaster("new secret 2");
    answer({ vault_import_copy: fail("choose a different file for the new vault") });
    await click(primary());
    expect(text("[role=alert]")).toBe("choose a different file for the new vault");
    answer({ vault_import_copy: () => OPEN });
    await click(primary());
    expect(sent("vault_import_copy")[1]).toEqual({
      request: {
        source: "/home/ana/Personal.kdbx", password: "old secret", keyFile: null,
        dest: "/v/Copy.kdbx", newPassword: "new secret 2", newKeyFile: null,
      },
    });
    expect(onOpened).toHaveBeenCalledWith(OPEN);
    expect(toasts()).toEqual(["New vault created: Copy.kdbx"]);
  });

  it.each([
    ["into a new group", REPORT, "Imported 3 entries into a new group"],
    ["of a copy", { ...REPORT, merged: true, created: 2, updated: 1 }, "Merged: 2 new, 1 updated"],
  ])("merges %s and says what it did", async (_, report, toast) => {
    const { onMerged, onClose, onOpened } = await show("Work.kdbx");
    await readFile();
    answer({ vault_import: () => report });
    await click(primary());
    expect(sent("vault_import")).toEqual([{ path: "/home/ana/Personal.kdbx", password: "old secret", keyFile: null, mode: "merge" }]);
    expect(toasts()).toEqual([toast]);
    expect(onMerged).toHaveBeenCalledWith(report);
    expect([onClose.mock.calls.length, onOpened.mock.calls.length]).toEqual([1, 0]);
  });

  it("goes back to step 1 with everything kept, and reads again into the mode chosen before", async () => {
    await show("Work.kdbx");
    await readFile();
    await click($$(".choice input")[0]);
    await click(button("Back"));
    expect(($("#ip") as HTMLInputElement).value).toBe("old secret");
    expect(text(".keyfile span")).toBe("Personal.kdbx");
    await click(primary());
    expect(choices().map((c) => c[1])).toEqual([true, false, false]);
  });
});
