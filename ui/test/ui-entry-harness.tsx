// Shared set-up of the entry screens' tests: a drawn tree inside the language and toast hosts, and
// the shell stand-in whose answers each test gives.
import { act } from "react";
import { beforeEach } from "vitest";
import { applyLanguage } from "../src/i18n/i18n";
import { fakeShell, type Call } from "./fake-shell";
import { deferred, draw, type, unmount, useScreenRoot } from "./screen-root";

export type Answer = (cmd: string, args: Call["args"]) => unknown;
export type { Call };
export { deferred, draw, type, unmount };

export function setUpScreens() {
  beforeEach(() => applyLanguage("en"));
  useScreenRoot();
}

export const $ = (sel: string) => document.querySelector(sel) as HTMLElement | null;
export const $$ = (sel: string) => [...document.querySelectorAll(sel)] as HTMLElement[];
export const text = (sel: string) => $(sel)?.textContent ?? null;
export const toasts = () => $$(".toast").map((el) => el.textContent);

export const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

/** The button whose accessible name or text is `name`. */
export function button(name: string): HTMLButtonElement {
  const found = $$("button").find((b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name);
  if (!found) throw new Error(`no button ${name}: ${$$("button").map((b) => b.getAttribute("aria-label") ?? b.textContent).join(" | ")}`);
  return found as HTMLButtonElement;
}

export const click = (el: HTMLElement) => act(() => el.click());

/** The shared shell stand-in, answering each command with `answer(cmd, args)`. */
export function shell(answer: Answer) {
  return fakeShell(({ cmd, args }) => answer(cmd, args));
}

/** Pastes into the window: `file` as an image on the clipboard, or plain text. */
export function paste(content: { text?: string; file?: Blob }) {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  const items = content.file ? [{ kind: "file", type: content.file.type, getAsFile: () => content.file }] : [];
  Object.defineProperty(event, "clipboardData", { value: { items, getData: () => content.text ?? "" } });
  act(() => {
    window.dispatchEvent(event);
  });
  return event;
}
