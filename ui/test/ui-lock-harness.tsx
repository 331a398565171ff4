// Drawing screens inside a language provider and a toast host, against a window-shell stand-in
// whose answers each test gives.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import { ToastHost } from "../src/components/Toast";
import { setLanguageChoice } from "../src/i18n/i18n";
import { LanguageProvider } from "../src/i18n/LanguageProvider";

// The shell's glue modules load on first use; loading them here keeps that inside one flush.
await Promise.all([import("../src/backend/glue/dialog"), import("../src/backend/glue/event")]);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type Answer = (args: Record<string, any>) => unknown; // eslint-disable-line @typescript-eslint/no-explicit-any
export interface Call {
  cmd: string;
  args: Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
}

let container: HTMLElement;
let root: Root;
export const calls: Call[] = [];
let answers: Record<string, Answer> = {};
const callbacks = new Map<number, (e: unknown) => void>();
const listeners: { event: string; handler: number }[] = [];

/** Sets the shell's answers; a command without one answers null. A thrown value is a rejection. */
export function answer(table: Record<string, Answer>) {
  answers = { ...answers, ...table };
}

beforeEach(() => {
  setLanguageChoice("en");
  calls.length = 0;
  answers = {};
  callbacks.clear();
  listeners.length = 0;
  let next = 0;
  vi.stubGlobal("__QUILLMAR_SHELL__", {
    invoke: (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      if (cmd === "plugin:event|listen") listeners.push({ event: String(args.event), handler: Number(args.handler) });
      return Promise.resolve().then(() => (answers[cmd] ? answers[cmd](args) : cmd === "plugin:event|listen" ? ++next : null));
    },
    transformCallback: (cb: (e: unknown) => void) => (callbacks.set(++next, cb), next),
    unregisterCallback: (id: number) => callbacks.delete(id),
  });
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

export const draw = (node: ReactNode) =>
  act(() =>
    root.render(
      <LanguageProvider>
        <ToastHost>{node}</ToastHost>
      </LanguageProvider>,
    ),
  );
export const unmount = () => act(() => root.unmount());
export const $ = (sel: string) => container.querySelector(sel) as HTMLElement | null;
export const $$ = (sel: string) => [...container.querySelectorAll(sel)] as HTMLElement[];
export const text = (sel: string) => $(sel)?.textContent ?? null;
/** Lets pending answers arrive, the shell's lazily loaded glue modules included. */
export const flush = () =>
  act(async () => {
    for (let round = 0; round < 3; round++) {
      for (let i = 0; i < 10; i++) await Promise.resolve();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  });
export const sent = (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);
export const toasts = () => $$(".toast").map((t) => t.textContent);

/** The button whose text or accessible name is exactly `name`. */
export function button(name: string): HTMLButtonElement {
  const found = $$("button").find((b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name);
  if (!found) throw new Error(`no button "${name}" in: ${$$("button").map((b) => b.textContent).join(" | ")}`);
  return found as HTMLButtonElement;
}

export async function click(target: string | HTMLElement) {
  const el = typeof target === "string" ? button(target) : target;
  act(() => el.click());
  await flush();
}

export function type(input: HTMLElement | null, value: string) {
  if (!input) throw new Error("no input to type into");
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
  act(() => {
    input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

/** Delivers an application event to the interface's subscriptions for it. */
export function emit(event: string, payload: unknown) {
  act(() => {
    for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: 1, payload });
  });
}

/** A promise with its resolve and reject, for answers that arrive when a test says so. */
export function later<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
