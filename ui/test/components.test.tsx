// @vitest-environment happy-dom
import { act, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { AppRoot } from "../src/app/AppRoot";
import { AutoLockTimer } from "../src/app/AutoLockTimer";
import { backendClient } from "../src/backend/client";
import type { Settings } from "../src/backend/types";
import { KeyFilePicker } from "../src/components/KeyFilePicker";
import { Modal } from "../src/components/Modal";
import { NewMasterPassword } from "../src/components/NewMasterPassword";
import { StrengthMeter } from "../src/components/StrengthMeter";
import { ToastHost, useToast } from "../src/components/Toast";
import { useTranslate } from "../src/i18n/LanguageProvider";
import { setBackend } from "../src/backend/backend";
import { demoBackend } from "../src/backend/demo/demoBackend";
import { fakeShell } from "./fake-shell";
import { deferred, draw as drawInRoot, drawn, unmount, useScreenRoot } from "./screen-root";

useScreenRoot();

// The components draw without the toast host unless a test gives one.
const draw = (node: ReactNode) => drawInRoot(node, { toasts: false });
const $ = (sel: string) => drawn().querySelector(sel) as HTMLElement | null;
const $$ = (sel: string) => [...drawn().querySelectorAll(sel)] as HTMLElement[];
const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

function type(input: HTMLInputElement, value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** The shared shell stand-in, answering each command with `answer(cmd, args)`. */
function shell(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const fake = fakeShell(({ cmd, args }) => answer(cmd, args));
  return { calls: fake.calls, emit: (reason: unknown) => act(() => fake.emit("vault-locked", reason)) };
}

describe("toasts", () => {
  function Raise({ items }: { items: [string, boolean][] }) {
    const toast = useToast();
    return <button onClick={() => items.forEach(([text, err]) => toast(text, err))}>raise</button>;
  }

  it("stack in order and leave after 3 s, errors after 6 s", () => {
    vi.useFakeTimers();
    draw(
      <ToastHost>
        <Raise items={[["one", false], ["bad", true], ["two", false]]} />
      </ToastHost>,
    );
    act(() => $("button")!.click());
    expect($$(".toast").map((t) => [t.textContent, t.className])).toEqual([
      ["one", "toast"],
      ["bad", "toast err"],
      ["two", "toast"],
    ]);
    act(() => vi.advanceTimersByTime(3000));
    expect($$(".toast").map((t) => t.textContent)).toEqual(["bad"]);
    act(() => vi.advanceTimersByTime(2999));
    expect($$(".toast")).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect($$(".toast")).toHaveLength(0);
    expect($(".toasts")!.getAttribute("aria-live")).toBe("polite");
  });
});

describe("dialog frame", () => {
  it("closes on Escape and on a press that starts on the backdrop, not inside", () => {
    const onClose = vi.fn();
    draw(
      <Modal title="T" onClose={onClose} footer={<span>f</span>}>
        body
      </Modal>,
    );
    const press = (el: Element) => act(() => el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    press($(".modal .body")!);
    expect(onClose).not.toHaveBeenCalled();
    press($(".scrim")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect($("[role=dialog]")!.getAttribute("aria-labelledby")).toBe($("h2")!.id);
  });

  /** A page with a button that opens a dialog, the dialog's own fields, and a notice area beside. */
  function Page({ open, fields, onClose = () => {} }: { open: boolean; fields: boolean; onClose?: () => void }) {
    return (
      <div>
        <main>
          <button id="opener">open</button>
        </main>
        <div role="status" id="notices" />
        {open && (
          <Modal title="T" onClose={onClose} footer={<button id="last">last</button>}>
            {fields && <input id="first-field" />}
          </Modal>
        )}
      </div>
    );
  }
  const tab = (shiftKey = false) => {
    const e = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
    act(() => void document.activeElement!.dispatchEvent(e));
    return e.defaultPrevented;
  };
  const focusedId = () => (document.activeElement as HTMLElement | null)?.id || document.activeElement?.getAttribute("role");

  it("takes the focus to its first field, else to itself, and gives it back to its opener", () => {
    for (const fields of [true, false]) {
      draw(<Page open={false} fields={fields} />);
      $("#opener")!.focus();
      draw(<Page open fields={fields} />);
      expect(focusedId()).toBe(fields ? "first-field" : "dialog");
      draw(<Page open={false} fields={fields} />);
      expect(focusedId()).toBe("opener");
    }
  });

  it("makes what lies behind it inert, but not the notices, until it closes", () => {
    draw(<Page open fields />);
    expect([$("main")!.hasAttribute("inert"), $("#notices")!.hasAttribute("inert"), $(".scrim")!.closest("[inert]")]).toEqual([true, false, null]);
    draw(<Page open={false} fields />);
    expect($("main")!.hasAttribute("inert")).toBe(false);
  });

  it("keeps Tab and Shift+Tab inside, round from its last control to its first and back", () => {
    draw(<Page open fields />);
    $("#last")!.focus();
    expect(tab()).toBe(true);
    expect(document.activeElement!.getAttribute("aria-label")).toBe("Close");
    expect(tab(true)).toBe(true);
    expect(focusedId()).toBe("last");
    // Between the two ends the page's own order applies.
    $("#first-field")!.focus();
    expect(tab()).toBe(false);
  });

  it("lets only the top-most of two dialogs take Escape and the Tab key", () => {
    const onClose = vi.fn();
    draw(<Page open fields onClose={onClose} />);
    // A second dialog opens over the first (a pairing request while the settings are open).
    draw(
      <>
        <Page open fields onClose={onClose} />
        <Modal title="Over" onClose={() => {}}>
          <button id="over-button">x</button>
        </Modal>
      </>,
    );
    expect($$(".scrim")[0].closest("[inert]")).not.toBeNull();
    act(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(onClose).not.toHaveBeenCalled();
    $("#over-button")!.focus();
    expect(tab()).toBe(true);
    expect(document.activeElement!.closest(".modal")!.textContent).toContain("Over");
  });

  it("gives the focus, when its opener is gone, to its opener's opener or to the page's home field", () => {
    function Replaced({ step }: { step: 0 | 1 | 2 | 3 }) {
      return (
        <div>
          {step < 3 && <button id="opener">open</button>}
          <input id="home" data-focus-home="" />
          {step === 1 && (
            <Modal title="first" onClose={() => {}}>
              <button id="replace">replace</button>
            </Modal>
          )}
          {step === 2 && <Modal title="second" onClose={() => {}} />}
        </div>
      );
    }
    draw(<Replaced step={0} />);
    $("#opener")!.focus();
    draw(<Replaced step={1} />);
    $("#replace")!.focus();
    draw(<Replaced step={2} />);
    draw(<Replaced step={0} />);
    expect(focusedId()).toBe("opener");
    draw(<Replaced step={1} />);
    draw(<Replaced step={3} />);
    expect(focusedId()).toBe("home");
  });
});

describe("strength meter", () => {
  it.each([
    ["VeryWeak", 1, "var(--err)", "Very weak"],
    ["Weak", 1, "var(--warn)", "Weak"],
    ["Fair", 2, "var(--fair)", "Fair"],
    ["Strong", 3, "var(--ok)", "Strong"],
    ["VeryStrong", 4, "var(--ok)", "Very strong"],
  ] as const)("%s lights %i bars in %s", (cls, lit, colour, label) => {
    draw(<StrengthMeter strength={cls} bits={42} />);
    const bars = $$(".bars span").map((b) => b.style.background);
    expect(bars.filter((b) => b !== "")).toHaveLength(lit);
    expect(bars.slice(0, lit).every((b) => b === colour)).toBe(true);
    expect($(".meter")!.textContent).toBe(`${label} · 42 bits`);
    expect($(".meter")!.getAttribute("aria-label")).toBe(`Strength: ${label}, 42 bits`);
  });
});

describe("new master password", () => {
  it("reports the password only when long enough and repeated", async () => {
    setBackend(demoBackend());
    const onChange = vi.fn();
    draw(<NewMasterPassword onChange={onChange} />);
    const [first, second] = $$("input") as HTMLInputElement[];
    type(first, "1234567");
    type(second, "1234567");
    await flush();
    expect(drawn().textContent).toContain("At least 8 characters.");
    expect(onChange).toHaveBeenLastCalledWith(null);
    type(first, "12345678");
    await flush();
    expect(drawn().textContent).toContain("The passwords don't match.");
    type(second, "12345678");
    await flush();
    expect(onChange).toHaveBeenLastCalledWith("12345678");
    expect(drawn().textContent).not.toContain("don't match");
    expect(drawn().textContent).toContain("Use at least 4 words or 14 varied characters.");
  });

  it("keeps the meter as it was when a strength request fails", async () => {
    shell((cmd, args) => {
      if (cmd !== "strength") return null;
      if (args.password === "first-pass") return [40, "Fair"];
      throw "the strength estimate failed";
    });
    draw(<NewMasterPassword onChange={() => {}} />);
    const [first] = $$("input") as HTMLInputElement[];
    type(first, "first-pass");
    await flush();
    type(first, "first-pass!");
    await flush();
    expect($(".meter")!.textContent).toBe("Fair · 40 bits");
  });

  it("drops a strength answer that arrives after the text changed", async () => {
    const pending: ((v: unknown) => void)[] = [];
    shell((cmd) => (cmd === "strength" ? new Promise((resolve) => pending.push(resolve)) : null));
    draw(<NewMasterPassword onChange={() => {}} />);
    const [first] = $$("input") as HTMLInputElement[];
    type(first, "old");
    type(first, "newer");
    await flush();
    expect(pending).toHaveLength(2);
    await act(async () => pending[1]([90, "Strong"]));
    await act(async () => pending[0]([10, "VeryWeak"]));
    expect($(".meter")!.textContent).toBe("Strong · 90 bits");
  });
});

describe("key-file picker", () => {
  it("passes the picked path or null, shows the name and removes it", async () => {
    const onChange = vi.fn();
    draw(<KeyFilePicker value={null} onChange={onChange} pick={async () => null} />);
    await act(async () => $("button.keyfile")!.click());
    expect(onChange).toHaveBeenCalledWith(null);
    draw(<KeyFilePicker value={"C:\\keys\\my.keyx"} onChange={onChange} pick={async () => null} />);
    expect($(".input span")!.textContent).toBe("my.keyx");
    expect($(".input span")!.title).toBe("C:\\keys\\my.keyx");
    act(() => $("button[aria-label='Remove key file']")!.click());
    expect(onChange).toHaveBeenLastCalledWith(null);
  });
});

describe("application root", () => {
  const unlocked = { unlocked: true, path: "/v.kdbx", info: null, unsaved: false };
  const settings = { autoLockMinutes: 0, clipboardClearSeconds: 30, groupSort: "name", quickUnlock: false, recent: [] };

  function answers(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
    return (cmd: string, args: Record<string, unknown>) => {
      if (cmd in overrides) return overrides[cmd](args);
      if (cmd === "vault_status") return unlocked;
      if (cmd === "settings_get") return { ...settings, recent: [{ path: "/v.kdbx", keyFile: null, exists: true }] };
      if (cmd === "vault_open") return unlocked;
      if (cmd === "entries") return [];
      if (cmd === "plugin:event|listen") return 5;
      return null;
    };
  }

  it("draws nothing until the status arrives, then the workspace", async () => {
    shell(answers());
    draw(<AppRoot />);
    expect(drawn().innerHTML).toBe("");
    await flush();
    expect($("[data-screen=workspace]")).not.toBeNull();
    expect($(".timer")!.textContent).toBe("Auto-lock off");
  });

  it("draws the screen of a status asked at start-up at once, without asking again", async () => {
    const { calls } = shell(answers());
    draw(<AppRoot initialStatus={{ unlocked: false, path: null, info: null, unsaved: false }} />);
    expect($("[data-screen=lock]")).not.toBeNull();
    await flush();
    expect(calls.filter((c) => c.cmd === "vault_status")).toEqual([]);
    expect(calls.some((c) => c.cmd === "plugin:event|listen" && c.args.event === "vault-locked")).toBe(true);
  });

  it("shows the lock notice for the lock event and none after a lock by hand", async () => {
    const { emit } = shell(answers());
    draw(<AppRoot />);
    await flush();
    emit("extension");
    await flush();
    expect($("[data-testid=lock-notice]")!.textContent).toBe("The vault was locked from the browser extension.");
    type($("#mp") as HTMLInputElement, "secret");
    await flush();
    act(() => ($("button[type=submit]") as HTMLElement).click());
    await flush();
    expect($("[data-screen=workspace]")).not.toBeNull();
    act(() => ($$("button").find((b) => b.textContent?.includes("Lock vault")) as HTMLElement).click());
    await flush();
    expect($("[data-screen=lock]")).not.toBeNull();
    expect($("[data-testid=lock-notice]")).toBeNull();
  });

  it("asks the list of every entry as the vault opens, ahead of the workspace's other requests, and once", async () => {
    const summary = (id: string, title: string) => ({
      id, groupId: "root", groupPath: [], title, username: "", url: "", tags: [], hasTotp: false,
      attachmentCount: 0, modified: null, inRecycleBin: false,
    });
    const { calls } = shell(
      answers({
        entries: () => [summary("e1", "Bank"), summary("e2", "Mail")],
        entry_get: () => {
          throw "not needed here";
        },
      }),
    );
    draw(<AppRoot initialStatus={{ unlocked: false, path: null, info: null, unsaved: false }} />);
    await flush();
    type($("#mp") as HTMLInputElement, "secret");
    await flush();
    act(() => ($("button[type=submit]") as HTMLElement).click());
    await flush();
    const afterOpen = calls.slice(calls.findIndex((c) => c.cmd === "vault_open") + 1);
    expect(afterOpen[0]).toEqual({ cmd: "entries", args: { group: null, query: null }, first: expect.any(Function) });
    expect(afterOpen.filter((c) => c.cmd === "entries")).toHaveLength(1);
    expect($$(".rows .row b").map((b) => b.textContent)).toEqual(["Bank", "Mail"]);
  });

  it("says that the window was restarted, over the workspace or on the lock screen", async () => {
    const { en } = await import("../src/i18n/dictionaries");
    const locked = { ...unlocked, unlocked: false, path: null };
    const cases = [
      { address: "?restarted=1", status: unlocked, banner: en["app.restarted"], notice: null },
      { address: "?restarted=1", status: locked, banner: null, notice: en["app.restarted"] },
      { address: "?locked=restarted", status: locked, banner: null, notice: en["app.restartedLocked"] },
    ];
    for (const [i, c] of cases.entries()) {
      window.history.replaceState(null, "", `/index.html${c.address}`);
      shell(answers({ vault_status: () => c.status }));
      draw(<AppRoot key={i} />);
      await flush();
      expect(!!$("[data-screen=workspace]")).toBe(c.status.unlocked);
      expect($("[data-testid=restart-notice]")?.textContent ?? null).toBe(c.banner);
      expect($("[data-testid=lock-notice]")?.textContent ?? null).toBe(c.notice);
    }
    // The notice over the workspace closes; the workspace stays.
    window.history.replaceState(null, "", "/index.html?restarted=1");
    shell(answers());
    draw(<AppRoot key="again" />);
    await flush();
    act(() => ($("[data-testid=restart-notice] button") as HTMLElement).click());
    expect($("[data-testid=restart-notice]")).toBeNull();
    expect($("[data-screen=workspace]")).not.toBeNull();
    window.history.replaceState(null, "", "/");
  });

  it("keeps the workspace when locking fails", async () => {
    shell(
      answers({
        vault_lock: () => {
          throw "nope";
        },
      }),
    );
    draw(<AppRoot />);
    await flush();
    act(() => ($$("button").find((b) => b.textContent?.includes("Lock vault")) as HTMLElement).click());
    await flush();
    expect($("[data-screen=workspace]")).not.toBeNull();
  });

  it("releases subscriptions that complete after the root went away", async () => {
    const finishListen: ((id: number) => void)[] = [];
    const { calls } = shell(
      answers({ "plugin:event|listen": () => new Promise<number>((resolve) => finishListen.push(resolve)) }),
    );
    draw(<AppRoot />);
    await flush();
    unmount();
    await act(async () => finishListen.forEach((finish) => finish(9)));
    await flush();
    const released = calls.filter((c) => c.cmd === "plugin:event|unlisten").map((c) => c.args);
    expect(released.sort((a, b) => String(a.event).localeCompare(String(b.event)))).toEqual([
      { event: "bridge-pair", eventId: 9 },
      { event: "vault-locked", eventId: 9 },
    ]);
  });
});

describe("auto-lock countdown", () => {
  it("follows the setting once a change is stored, also one stored before its own first read answered", async () => {
    const stored: Settings = { autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: "name", quickUnlock: false, recent: [] };
    const firstRead = deferred<Settings>();
    let refuse = false;
    shell((cmd, args) => {
      if (cmd === "settings_get") return firstRead.promise;
      if (cmd === "settings_set") {
        if (refuse) throw "disk full";
        return args.settings;
      }
      return null;
    });
    const timer = () => $(".timer")!.textContent;
    draw(<AutoLockTimer />);
    await act(() => backendClient.setSettings({ ...stored, autoLockMinutes: 1 }));
    // The first read answers late, with the value from before the change.
    firstRead.resolve(stored);
    await flush();
    expect(timer()).toBe("Locks in 1:00 without activity");
    await act(() => backendClient.setSettings({ ...stored, autoLockMinutes: 0 }));
    expect(timer()).toBe("Auto-lock off");
    refuse = true;
    await act(() => backendClient.setSettings({ ...stored, autoLockMinutes: 10 }).catch(() => {}));
    expect(timer()).toBe("Auto-lock off");
  });
});

describe("language provider", () => {
  it("follows a change of the system languages only while the choice is the system", async () => {
    const i18n = await import("../src/i18n/i18n");
    const languages = vi.spyOn(navigator, "languages", "get");
    const label = () => $("button")!.textContent;
    function Label() {
      const t = useTranslate();
      return <button>{t("common.cancel")}</button>;
    }
    i18n.setLanguageChoice("en");
    draw(<Label />);
    languages.mockReturnValue(["pt-PT"]);
    act(() => window.dispatchEvent(new Event("languagechange")));
    expect(label()).toBe("Cancel");
    act(() => i18n.setLanguageChoice("system"));
    expect([label(), document.documentElement.lang]).toEqual(["Cancelar", "pt-PT"]);
    languages.mockReturnValue(["en-GB"]);
    act(() => window.dispatchEvent(new Event("languagechange")));
    expect(label()).toBe("Cancel");
    act(() => i18n.setLanguageChoice("en"));
    languages.mockRestore();
  });
});
