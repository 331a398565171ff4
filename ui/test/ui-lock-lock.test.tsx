// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { RecentVault, Settings, VaultStatus } from "../src/backend/types";
import { LockScreen, withLocalVaults } from "../src/screens/LockScreen";
import { $, $$, answer, button, click, draw, flush, later, sent, text, type, unmount } from "./ui-lock-harness";

const OPEN: VaultStatus = { unlocked: true, path: "/home/ana/Work.kdbx", info: null, unsaved: false };
const vault = (path: string, exists = true, keyFile: string | null = null): RecentVault => ({ path, keyFile, exists });
const settingsWith = (recent: RecentVault[]): Settings => ({
  autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: "name", quickUnlock: true, recent,
});

async function showLock(recent: RecentVault[], quick = { supported: false, path: null as string | null }) {
  answer({ settings_get: () => settingsWith(recent), quick_unlock_info: () => quick, vault_open: () => OPEN });
  const onUnlocked = vi.fn();
  draw(<LockScreen notice={null} onUnlocked={onUnlocked} />);
  await flush();
  return onUnlocked;
}

const rows = () => $$(".recent").map((b) => [b.querySelector("b")!.textContent, b.querySelector("small")!.textContent, b.hasAttribute("disabled")]);
const submit = () => $("button[type=submit]") as HTMLButtonElement;

describe("lock screen: recent vaults", () => {
  it("selects the first existing vault; a missing one is listed, disabled, and ignores clicks", async () => {
    await showLock([vault("/home/ana/Gone.kdbx", false), vault("/home/ana/Documents/Vaults/Personal.kdbx")]);
    expect(rows()).toEqual([
      ["Gone.kdbx", "file not found", true],
      ["Personal.kdbx", "~ / Documents / Vaults", false],
    ]);
    expect(text("form h2")).toBe("Unlock Personal.kdbx");
    expect(text(".lock-path")).toBe("/home/ana/Documents/Vaults/Personal.kdbx");
    await click($$(".recent")[0]);
    expect(text("form h2")).toBe("Unlock Personal.kdbx");
    // This system offers no quick unlock: the password field has the focus and the submit is primary.
    expect(document.activeElement?.id).toBe("mp");
    expect(submit().className).toBe("btn primary big");
    expect($$("button").some((b) => b.textContent?.includes("Touch ID"))).toBe(false);
  });

  it.each([
    ["no recent vaults", [], false],
    ["only missing ones", [vault("/a/Old.kdbx", false)], true],
  ])("shows the welcome panel with %s", async (_, recent, listed) => {
    await showLock(recent);
    expect(text(".panel h2")).toBe("Welcome to Quillmar");
    expect($("form")).toBeNull();
    expect($(".recent-list") !== null).toBe(listed);
  });

  it("forgets a vault: the selected one brings back the welcome panel, another keeps the form", async () => {
    await showLock([vault("/v/A.kdbx"), vault("/v/B.kdbx")]);
    answer({ settings_get: () => settingsWith([vault("/v/A.kdbx")]) });
    await click(button("Forget B.kdbx"));
    expect(sent("recent_forget")).toEqual([{ path: "/v/B.kdbx" }]);
    expect(rows().map((r) => r[0])).toEqual(["A.kdbx"]);
    expect(text("form h2")).toBe("Unlock A.kdbx");
    answer({ settings_get: () => settingsWith([]) });
    await click(button("Forget A.kdbx"));
    expect($(".recent-list")).toBeNull();
    expect(text(".panel h2")).toBe("Welcome to Quillmar");
  });

  it("opens another vault from the picker without adding it to the list", async () => {
    await showLock([]);
    answer({ "plugin:dialog|open": () => "/home/ana/Other.kdbx" });
    await click(button("Open an existing .kdbx vault"));
    expect(text("form h2")).toBe("Unlock Other.kdbx");
    expect($(".recent-list")).toBeNull();
  });

  it("puts local-folder vaults the recent list does not name at its end", () => {
    const s = withLocalVaults(settingsWith([vault("/l/A.kdbx", true, "/k")]), ["/l/B.kdbx", "/l/A.kdbx", "/l/C.kdbx"]);
    expect(s.recent).toEqual([vault("/l/A.kdbx", true, "/k"), vault("/l/B.kdbx"), vault("/l/C.kdbx")]);
  });
});

describe("lock screen: unlocking", () => {
  it("a remembered key file enables the submit with an empty password, which is sent as null", async () => {
    const onUnlocked = await showLock([vault("/v/K.kdbx", true, "/keys/k.keyx")]);
    expect($(".input span[title='/keys/k.keyx']")?.textContent).toBe("k.keyx");
    expect(submit().disabled).toBe(false);
    await click(submit());
    expect(sent("vault_open")).toEqual([{ path: "/v/K.kdbx", password: null, keyFile: "/keys/k.keyx" }]);
    expect(onUnlocked).toHaveBeenCalledWith(OPEN);
  });

  it("keeps the password after a failure, shows the message until the next attempt, and Enter submits again", async () => {
    const onUnlocked = await showLock([vault("/v/P.kdbx")]);
    expect(submit().disabled).toBe(true);
    answer({
      vault_open: () => {
        throw "wrong master password or key file";
      },
    });
    type($("#mp"), "wrong");
    await click(submit());
    expect(text("[role=alert]")).toBe("wrong master password or key file");
    expect(($("#mp") as HTMLInputElement).value).toBe("wrong");
    expect(onUnlocked).not.toHaveBeenCalled();

    const pending = later<VaultStatus>();
    answer({ vault_open: () => pending.promise });
    type($("#mp"), "right");
    act(() => $("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true })));
    await flush();
    expect($("[role=alert]")).toBeNull();
    expect(submit().textContent).toBe("Unlocking…");
    expect(submit().disabled).toBe(true);
    pending.resolve(OPEN);
    await flush();
    expect(sent("vault_open").map((a) => a.password)).toEqual(["wrong", "right"]);
    expect(onUnlocked).toHaveBeenCalledWith(OPEN);
  });

  it("drops an answer that arrives after the screen went away", async () => {
    const onUnlocked = await showLock([vault("/v/P.kdbx")]);
    const pending = later<VaultStatus>();
    answer({ vault_open: () => pending.promise });
    type($("#mp"), "secret");
    await click(submit());
    unmount();
    pending.resolve(OPEN);
    await flush();
    expect(onUnlocked).not.toHaveBeenCalled();
  });
});

describe("lock screen: quick unlock", () => {
  const focus = () => act(() => window.dispatchEvent(new Event("focus")));

  it("is offered for its vault and starts by itself on the first focus only", async () => {
    answer({ vault_quick_unlock: () => later().promise });
    await showLock([vault("/v/Q.kdbx")], { supported: true, path: "/v/Q.kdbx" });
    expect(button("Unlock with Touch ID").className).toBe("btn primary big");
    expect(text(".or-hint")).toBe("or type your master password");
    expect(submit().className).toBe("btn big");
    expect(document.activeElement?.id).not.toBe("mp");
    expect(sent("vault_quick_unlock")).toHaveLength(0);
    focus();
    focus();
    await flush();
    expect(sent("vault_quick_unlock")).toHaveLength(1);
    expect(button("Unlock with Touch ID").disabled).toBe(true);
  });

  it.each([
    ["a cancelled prompt shows nothing", "cancelled", null],
    ["another failure shows its text", "biometric unlock is not available on this system", "biometric unlock is not available on this system"],
  ])("asks again what is offered after a failure: %s", async (_, failure, shown) => {
    await showLock([vault("/v/Q.kdbx")], { supported: true, path: "/v/Q.kdbx" });
    answer({
      vault_quick_unlock: () => {
        throw failure;
      },
      quick_unlock_info: () => ({ supported: true, path: null }),
    });
    await click(button("Unlock with Touch ID"));
    expect(text("[role=alert]")).toBe(shown);
    expect($$("button").some((b) => b.textContent?.includes("Touch ID"))).toBe(false);
    expect(submit().className).toBe("btn primary big");
  });
});
