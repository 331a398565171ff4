// The one stand-in for the window shell in the interface tests: it records every call, answers
// listens for events, and is installed as the interface's backend through the shell's own
// backend code. Each test gives the answers to the application's commands.
import { setBackend } from "../src/backend/backend";
import { shellBackend } from "../src/backend/shellBackend";
import type { QuillmarShell, ShellEvent } from "../src/backend/shell";

export interface Call {
  cmd: string;
  args: Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
  /** Takes a long list's first elements ahead of the reply, when the call asked for them. */
  first?: (elements: unknown[]) => void;
}

/** Gives the reply to a call; a thrown value or a rejected promise is a failure. */
export type Answer = (call: Call) => unknown;

export interface FakeShell {
  calls: Call[];
  /** The arguments of every call of `cmd`, in order. */
  of: (cmd: string) => Call["args"][];
  /** Delivers an application event to the subscriptions for it. */
  emit: (event: string, payload: unknown) => void;
  /** The page callbacks that are registered now. */
  callbacks: Map<number, (e: ShellEvent) => void>;
}

export function fakeShell(answer: Answer = () => null, userAgent?: string): FakeShell {
  const calls: Call[] = [];
  const callbacks = new Map<number, (e: ShellEvent) => void>();
  const listeners: { event: string; handler: number }[] = [];
  let next = 0;
  const shell: QuillmarShell = {
    invoke: (cmd, args, first) => {
      const call: Call = first ? { cmd, args, first } : { cmd, args };
      calls.push(call);
      if (cmd === "plugin:event|listen") listeners.push({ event: String(args.event), handler: Number(args.handler) });
      // A listen the test does not answer gets the next listener number.
      return Promise.resolve()
        .then(() => answer(call))
        .then((reply) => (cmd === "plugin:event|listen" && reply == null ? ++next : reply));
    },
    transformCallback: (callback) => (callbacks.set(++next, callback), next),
    unregisterCallback: (id) => callbacks.delete(id),
  };
  setBackend(shellBackend(shell, userAgent));
  return {
    calls,
    of: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit: (event, payload) => {
      for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: l.handler, payload });
    },
    callbacks,
  };
}
