// Drawing screens inside a language provider and a toast host, against the shell stand-in
// whose answers each test gives.
import { act } from "react";
import { beforeEach } from "vitest";
import { setLanguageChoice } from "../src/i18n/i18n";
import { fakeShell, type Call, type FakeShell } from "./fake-shell";
import { deferred as later, draw, drawn, type, unmount, useScreenRoot } from "./screen-root";

// The shell's glue modules load on first use; loading them here keeps that inside one flush.
await Promise.all([import("../src/backend/glue/dialog"), import("../src/backend/glue/event")]);

export type Answer = (args: Call["args"]) => unknown;
export type { Call };
export { draw, later, type, unmount };

export let calls: Call[] = [];
let answers: Record<string, Answer> = {};
let shell: FakeShell;

/** Sets the shell's answers; a command without one answers null. A thrown value is a rejection. */
export function answer(table: Record<string, Answer>) {
  answers = { ...answers, ...table };
}

beforeEach(() => {
  setLanguageChoice("en");
  answers = {};
  shell = fakeShell(({ cmd, args }) => (answers[cmd] ? answers[cmd](args) : null));
  calls = shell.calls;
});
useScreenRoot();

export const $ = (sel: string) => drawn().querySelector(sel) as HTMLElement | null;
export const $$ = (sel: string) => [...drawn().querySelectorAll(sel)] as HTMLElement[];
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

/** Delivers an application event to the interface's subscriptions for it. */
export function emit(event: string, payload: unknown) {
  act(() => shell.emit(event, payload));
}
