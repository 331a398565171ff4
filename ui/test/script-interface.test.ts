// The script interface that the window shell injects, over a stand-in for the shell's message
// handler: the globals it defines, the call's credentials and forms, the reply's forms, a reply
// in pieces and the events.
import { describe, expect, it } from "vitest";
import type { QuillmarShell, ShellEvent } from "../src/backend/shell";
import { installScriptInterface, type ScriptInterfaceHost } from "../src/injected/scriptInterface";

const KEY = "k".repeat(64);
const SHORT_CALL = '{"cmd":"entry_save","args":{"password":"pä$$"}}';
// A limit that the short call meets exactly: three bytes a UTF-16 unit at most.
const settings = { handler: "quillmar", key: KEY, pageIdBytes: 16, callBytesLimit: 3 * SHORT_CALL.length };

type Answer =
  | string
  | number[]
  | { call: number; pieces: number; last: string; held?: number; reset?: boolean; runs?: string };
interface Posted {
  credentials: string;
  /** The call's text as it arrived, read before the page zeroed what it handed over. */
  text: string;
  asBytes: boolean;
  /** What the page handed over, as it is once the call has been sent. */
  sent: number[] | string;
  /** The page's number of a call that wants its list's first elements ahead. */
  ask?: number;
}

interface Hooks {
  __QUILLMAR_SHELL__: QuillmarShell;
  __QUILLMAR_SHELL_PIECE__: (to: string, call: number, index: number, text: string, ask?: number, first?: string) => void;
  __QUILLMAR_SHELL_EVENT__: (to: string, id: number, event: ShellEvent) => void;
}

/** A page with the shell's handler, which answers each call with `answer`. */
function page(answer: (posted: Posted) => Answer | Promise<Answer> = () => '{"ok":null}') {
  const posted: Posted[] = [];
  const host: ScriptInterfaceHost = {
    webkit: {
      messageHandlers: {
        quillmar: {
          postMessage: ([credentials, sent, ask]) => {
            const asBytes = typeof sent !== "string";
            const text = asBytes ? new TextDecoder().decode(Uint8Array.from(sent)) : sent;
            const call = { credentials, text, asBytes, sent, ...(ask === undefined ? {} : { ask }) };
            posted.push(call);
            return Promise.resolve(answer(call));
          },
        },
      },
    },
  };
  installScriptInterface(host, settings);
  return { host, hooks: host as unknown as Hooks, shell: host.__QUILLMAR_SHELL__!, posted };
}

const pageId = (posted: Posted) => posted.credentials.slice(KEY.length);
const bytesOf = (text: string) => Array.from(new TextEncoder().encode(text));

describe("the script interface", () => {
  it("defines its three globals once, fixed, and only where the shell's handler is", () => {
    const bare: ScriptInterfaceHost = {};
    installScriptInterface(bare, settings);
    expect(Object.keys(Object.getOwnPropertyDescriptors(bare))).toEqual([]);
    installScriptInterface({ webkit: { messageHandlers: { other: { postMessage: async () => "" } } } }, settings);

    const { host, shell } = page();
    for (const name of ["__QUILLMAR_SHELL__", "__QUILLMAR_SHELL_PIECE__", "__QUILLMAR_SHELL_EVENT__"]) {
      const d = Object.getOwnPropertyDescriptor(host, name)!;
      expect([typeof d.value, d.writable, d.enumerable, d.configurable]).toEqual([
        name === "__QUILLMAR_SHELL__" ? "object" : "function",
        false,
        false,
        false,
      ]);
    }
    expect(Object.isFrozen(shell)).toBe(true);
    expect(Object.keys(shell).sort()).toEqual(["invoke", "transformCallback", "unregisterCallback"]);
    // A second injection into the same page leaves the first in place.
    installScriptInterface(host, settings);
    expect(host.__QUILLMAR_SHELL__).toBe(shell);
  });

  it("sends the key and this load's id, short calls as byte values zeroed once sent, long ones as text", async () => {
    const { shell, posted } = page();
    const short = { password: "pä$$" };
    const long = { password: "pä$$x" };
    await shell.invoke("entry_save", short);
    await shell.invoke("entry_save", long);
    // Without arguments, as the shell's own glue may call it.
    await (shell.invoke as (cmd: string) => Promise<unknown>)("vault_status");
    expect(posted.map((p) => [p.text, p.asBytes])).toEqual([
      [SHORT_CALL, true],
      [JSON.stringify({ cmd: "entry_save", args: long }), false],
      ['{"cmd":"vault_status","args":{}}', true],
    ]);
    expect((posted[0].sent as number[]).every((b) => b === 0)).toBe(true);
    for (const p of posted) {
      expect(p.credentials.startsWith(KEY)).toBe(true);
      expect(pageId(p)).toMatch(/^[0-9a-f]{32}$/);
      expect(pageId(p)).toBe(pageId(posted[0]));
    }
    // Another load draws another id.
    const next = page();
    await next.shell.invoke("vault_status", {});
    expect(pageId(next.posted[0])).not.toBe(pageId(posted[0]));
  });

  it("resolves with the reply's ok and rejects with its err, from text or from byte values", async () => {
    const cases: [Answer, "ok" | "err", unknown][] = [
      ['{"ok":{"entries":[1,2]}}', "ok", { entries: [1, 2] }],
      ['{"err":"wrong master password"}', "err", "wrong master password"],
      [bytesOf('{"ok":"pässword"}'), "ok", "pässword"],
      [bytesOf('{"err":"não"}'), "err", "não"],
      ['{"ok":null}', "ok", null],
    ];
    for (const [answer, kind, value] of cases) {
      const { shell } = page(() => answer);
      const settled = await shell.invoke("x", {}).then(
        (ok) => ["ok", ok],
        (err) => ["err", err],
      );
      expect(settled).toEqual([kind, value]);
      // The reply's byte values are zeroed once read.
      if (Array.isArray(answer)) expect(answer.every((b) => b === 0)).toBe(true);
    }
  });

  it("joins a reply in pieces in their order, whenever they come, and ignores another load's", async () => {
    const text = JSON.stringify({ ok: { list: ["alpha", "béta", "gamma"] } });
    const parts = [text.slice(0, 7), text.slice(7, 20), text.slice(20)];
    let own = "";
    const { shell, hooks } = page((p) => {
      own = pageId(p);
      // The first piece comes before the reply, the second after it.
      hooks.__QUILLMAR_SHELL_PIECE__(own, 9, 0, parts[0]);
      hooks.__QUILLMAR_SHELL_PIECE__("f".repeat(32), 9, 1, "another load's piece");
      return { call: 9, pieces: 3, last: parts[2] };
    });
    let settled = false;
    const reply = shell.invoke("entries", {}).finally(() => (settled = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(settled).toBe(false);
    hooks.__QUILLMAR_SHELL_PIECE__(own, 9, 1, parts[1]);
    expect(await reply).toEqual({ list: ["alpha", "béta", "gamma"] });
  });

  it("builds a long list from the elements it holds and the fresh ones, taking lists in the order they came", async () => {
    const [a, b, c] = ["Alpha", "Beta", "Gamma"].map((title, i) => ({ id: `e${i}`, title, groupPath: ["Work"] }));
    const renamed = { ...c, title: "Gamma, renamed" };
    const text = JSON.stringify([a, b, c]);
    const answers: Answer[] = [
      // The first list: every element fresh, in two pieces.
      { call: 1, pieces: 2, last: text.slice(30), held: 0, reset: true },
      // The same three again: only where they are.
      { call: 2, pieces: 1, last: "[]", held: 3, runs: "[0,3]" },
      // One changed, in another order: the changed one fresh, then the first two held.
      { call: 3, pieces: 1, last: JSON.stringify([renamed]), held: 3, runs: "[-1,1,0,2]" },
      // Elements this page does not hold.
      { call: 4, pieces: 1, last: "[]", held: 9, runs: "[0,1]" },
      // A new start.
      { call: 5, pieces: 1, last: JSON.stringify([b]), held: 0, reset: true },
    ];
    let next = 0;
    const { shell, hooks, posted } = page(() => answers[next++]);
    const first = shell.invoke("entries", {}) as Promise<unknown[]>;
    let secondDone = false;
    const second = (shell.invoke("entries", {}) as Promise<unknown[]>).finally(() => (secondDone = true));
    await new Promise((r) => setTimeout(r, 0));
    // The second list names the first one's elements: it waits for the first one's last piece.
    expect(secondDone).toBe(false);
    hooks.__QUILLMAR_SHELL_PIECE__(pageId(posted[0]), 1, 0, text.slice(0, 30));
    const [one, two] = await Promise.all([first, second]);
    expect(one).toEqual([a, b, c]);
    expect(two).toEqual([a, b, c]);
    expect(two.every((value, i) => value === one[i])).toBe(true);
    const three = (await shell.invoke("entries", {})) as unknown[];
    expect(three).toEqual([renamed, a, b]);
    expect([three[1] === one[0], three[2] === one[1]]).toEqual([true, true]);
    await expect(shell.invoke("entries", {})).rejects.toBe("the list names elements this page does not hold");
    const five = (await shell.invoke("entries", {})) as unknown[];
    expect(five).toEqual([b]);
    expect(five[0]).not.toBe(one[1]);
  });

  it("hands a long list's first elements ahead to the call that asked, and the list holds those values", async () => {
    const rows = ["Alpha", "Beta", "Gamma"].map((title, i) => ({ id: `e${i}`, title }));
    const text = JSON.stringify(rows);
    let call = 0;
    const { shell, hooks, posted } = page((p) => {
      call++;
      // The first piece carries the first elements, named by the page's number of the call.
      hooks.__QUILLMAR_SHELL_PIECE__(pageId(p), call, 0, text.slice(0, 20), p.ask, JSON.stringify(rows.slice(0, 2)));
      return { call, pieces: 2, last: text.slice(20), held: 0, reset: true };
    });
    const taken: unknown[][] = [];
    const list = (await shell.invoke("entries", {}, (first) => taken.push(first))) as unknown[];
    expect(taken).toEqual([rows.slice(0, 2)]);
    expect(list).toEqual(rows);
    expect([list[0] === taken[0][0], list[1] === taken[0][1]]).toEqual([true, true]);
    // A call that does not ask sends no number, and the first elements go to no one.
    const again = (await shell.invoke("entries", {})) as unknown[];
    expect(again).toEqual(rows);
    expect(posted.map((p) => p.ask)).toEqual([1, undefined]);
    expect(taken).toHaveLength(1);
  });

  it("calls an event's callback for this load only, until it is unregistered", async () => {
    const { shell, hooks, posted } = page();
    await shell.invoke("vault_status", {});
    const own = pageId(posted[0]);
    const got: ShellEvent[] = [];
    const id = shell.transformCallback((e) => got.push(e));
    const other = shell.transformCallback(() => got.push({ event: "wrong", id: -1, payload: null }));
    expect(other).toBe(id + 1);
    const event = { event: "vault-locked", id: 4, payload: "inactivity" };
    hooks.__QUILLMAR_SHELL_EVENT__(own, id, event);
    hooks.__QUILLMAR_SHELL_EVENT__("0".repeat(32), id, event);
    hooks.__QUILLMAR_SHELL_EVENT__(own, 99, event);
    shell.unregisterCallback(id);
    hooks.__QUILLMAR_SHELL_EVENT__(own, id, event);
    expect(got).toEqual([event]);
  });

  it("rejects a call whose arguments cannot be written, sending nothing", async () => {
    const { shell, posted } = page();
    await expect(shell.invoke("x", { n: 1n })).rejects.toMatch(/BigInt/);
    expect(posted).toEqual([]);
  });
});
