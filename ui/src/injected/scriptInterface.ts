/**
 * The script interface that the window shell injects into our pages' top frame before any page
 * script runs: `window.__QUILLMAR_SHELL__` (described in ../backend/shell.ts) over the shell's
 * script message handler, and the two hooks through which the shell reaches the page, one for
 * the pieces of a long reply and one for events.
 *
 * It is built on its own (vite.injected.config.ts) into one classic script that the shell embeds
 * and fills in with its settings when it loads; nothing of the interface's own bundle is in it.
 */
import type { QuillmarShell, ShellEvent } from "../backend/shell";

/** What the shell fills in when it loads the script. */
export interface ScriptInterfaceSettings {
  /** The name of the shell's script message handler. */
  handler: string;
  /** The per-process secret that proves a call comes from this top frame. */
  key: string;
  /** The length in bytes of the random id by which each page load tells itself from the next. */
  pageIdBytes: number;
  /** The largest call, in UTF-8 bytes, that is sent as a list of byte values. */
  callBytesLimit: number;
}

/**
 * The shell's answer to one call: the reply's text as a string or as byte values, or the last
 * piece of a long reply with the call's number and how many pieces there are. A long list's
 * answer says how the page builds it: the text is then the list of the elements the page does
 * not hold yet (`fresh`), `held` is how many it holds before this list (after a `reset`, none),
 * and `runs`, pairs (from, count) as a JSON list, takes `count` held elements from place `from`
 * on, or with `from` -1 the next `count` fresh ones; without `runs` the list is all fresh.
 */
interface Pieces {
  call: number;
  pieces: number;
  last: string;
  held?: number;
  reset?: boolean;
  runs?: string;
}
type Answer = string | number[] | Pieces;

interface MessageHandler {
  postMessage(message: [string, number[] | string] | [string, number[] | string, number]): Promise<Answer>;
}

/** The part of the page's window that the interface uses and defines. */
export interface ScriptInterfaceHost {
  __QUILLMAR_SHELL__?: QuillmarShell;
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
}

interface Pending {
  parts: string[];
  got: number;
  count: number;
  done: ((text: string) => void) | null;
  /** The list's first elements, when they came ahead of it. */
  first: unknown[] | null;
  /** Settles once the page has drawn a frame after taking the first elements. */
  drawn: Promise<void> | null;
}

export function installScriptInterface(host: ScriptInterfaceHost, settings: ScriptInterfaceSettings): void {
  if (host.__QUILLMAR_SHELL__) return;
  const port = host.webkit?.messageHandlers?.[settings.handler];
  if (!port) return;
  const post = port.postMessage.bind(port);
  // The key proves the call comes from this top frame; the id tells this load from the next.
  const page = Array.from(crypto.getRandomValues(new Uint8Array(settings.pageIdBytes)), (b) =>
    b.toString(16).padStart(2, "0"),
  ).join("");
  const credentials = settings.key + page;
  const callbacks = new Map<number, (event: ShellEvent) => void>();
  let nextCallback = 1;
  // Calls up to the limit (and small replies) travel as lists of byte values, zeroed once handed
  // over: the shell cannot wipe a string, and a list of numbers holds no copy of a password.
  const limit = settings.callBytesLimit;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  // A long reply comes in pieces: all but the last through the piece hook, then the reply with
  // the last and how many there are. The text is theirs joined once all have come.
  const pieces = new Map<number, Pending>();
  const pending = (call: number) => {
    let p = pieces.get(call);
    if (!p) {
      p = { parts: [], got: 0, count: -1, done: null, first: null, drawn: null };
      pieces.set(call, p);
    }
    return p;
  };
  const joined = (call: number, p: Pending) => {
    if (p.got !== p.count || !p.done) return;
    pieces.delete(call);
    p.done(p.parts.join(""));
  };
  // The calls that want a long list's first elements ahead of it, by the number the page gave
  // them, with what takes those elements.
  const firstTakers = new Map<number, (first: unknown[]) => void>();
  const nextFrame = () =>
    new Promise<void>((resolve) => {
      const after = () => setTimeout(resolve, 0);
      if (typeof requestAnimationFrame === "function") requestAnimationFrame(after);
      else after();
    });
  let nextAsk = 1;
  const takePiece = (call: number, index: number, text: string, ask?: number, first?: string) => {
    const p = pending(call);
    if (p.parts[index] === undefined) p.got++;
    p.parts[index] = text;
    const taker = ask === undefined ? undefined : firstTakers.get(ask);
    if (taker && typeof first === "string" && p.first === null) {
      firstTakers.delete(ask!);
      try {
        const values = JSON.parse(first) as unknown[];
        p.first = values;
        taker(values);
        // The whole list waits for the frame that shows what was drawn of its first elements:
        // its parse would hold the page's main thread past it.
        p.drawn = nextFrame();
      } catch {
        // Only a head start: the whole list comes all the same.
      }
    }
    joined(call, p);
  };
  // The text of an answer that comes as an object (its pieces, the last one in the answer) and
  // the first elements that came ahead of it.
  const textOf = ({ call, pieces: count, last }: Pieces) =>
    new Promise<[string, unknown[] | null]>((resolve) => {
      const p = pending(call);
      p.count = count;
      p.done = (text) => {
        if (p.drawn) void p.drawn.then(() => resolve([text, p.first]));
        else resolve([text, p.first]);
      };
      takePiece(call, count - 1, last);
    });
  // A long list names the elements that this page holds from earlier ones by their place among
  // them. The shell keeps the same record: each list adds its fresh elements, in order, so lists
  // are taken in the order they came.
  let held: unknown[] = [];
  let lists: Promise<unknown> = Promise.resolve();
  const listOf = (answer: Pieces, fresh: unknown[], first: unknown[] | null) => {
    if (answer.reset) held = [];
    if (held.length !== answer.held) throw "the list names elements this page does not hold";
    // The elements taken ahead are the list's first ones, parsed from the same text: the list
    // holds those very values, so that what was drawn of them stays as it is.
    if (first && answer.runs === undefined) for (let i = 0; i < Math.min(first.length, fresh.length); i++) fresh[i] = first[i];
    let list = fresh;
    if (answer.runs !== undefined) {
      const runs = JSON.parse(answer.runs) as number[];
      list = [];
      let next = 0;
      for (let k = 0; k < runs.length; k += 2) {
        const from = runs[k], count = runs[k + 1];
        if (from < 0) for (let n = 0; n < count; n++) list.push(fresh[next++]);
        else for (let i = from; i < from + count; i++) list.push(held[i]);
      }
    }
    for (const value of fresh) held.push(value);
    return list;
  };
  const shell: QuillmarShell = Object.freeze({
    invoke(cmd: string, args: Record<string, unknown> = {}, first?: (elements: unknown[]) => void) {
      let message: string;
      try {
        message = JSON.stringify({ cmd: String(cmd), args });
      } catch (e) {
        return Promise.reject(String(e));
      }
      // A call whose long list's first elements are wanted ahead of it carries the page's number.
      const ask = typeof first === "function" ? nextAsk++ : 0;
      if (ask) firstTakers.set(ask, first!);
      const send = (body: number[] | string) => post(ask ? [credentials, body, ask] : [credentials, body]);
      let sent: Promise<Answer>;
      if (message.length * 3 <= limit) {
        const bytes = encoder.encode(message);
        const values = Array.from(bytes);
        bytes.fill(0);
        sent = send(values);
        values.fill(0);
      } else {
        sent = send(message);
      }
      if (ask) sent = sent.finally(() => firstTakers.delete(ask));
      return sent.then(async (answer) => {
        let text: string;
        if (answer !== null && typeof answer === "object" && !Array.isArray(answer)) {
          const whole = textOf(answer);
          if (answer.held !== undefined) {
            const list = lists
              .then(() => whole)
              .then(([t, first]) => listOf(answer, JSON.parse(t) as unknown[], first));
            lists = list.catch(() => {});
            return list;
          }
          [text] = await whole;
        } else if (typeof answer !== "string") {
          const bytes = Uint8Array.from(answer);
          answer.fill(0);
          text = decoder.decode(bytes);
          bytes.fill(0);
        } else {
          text = answer;
        }
        const reply = JSON.parse(text);
        if ("ok" in reply) return reply.ok;
        throw reply.err;
      });
    },
    transformCallback(callback: (event: ShellEvent) => void) {
      const id = nextCallback++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
  });
  Object.defineProperty(host, "__QUILLMAR_SHELL__", { value: shell });
  Object.defineProperty(host, "__QUILLMAR_SHELL_PIECE__", {
    value: (to: string, call: number, index: number, text: string, ask?: number, first?: string) => {
      if (to === page) takePiece(call, index, text, ask, first);
    },
  });
  Object.defineProperty(host, "__QUILLMAR_SHELL_EVENT__", {
    value: (to: string, id: number, event: ShellEvent) => {
      if (to !== page) return;
      const callback = callbacks.get(id);
      if (callback) callback(event);
    },
  });
}
