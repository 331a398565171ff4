// One drawing root per test for the screen tests, inside the language provider and, unless a test
// says otherwise, a toast host.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import { ToastHost } from "../src/components/Toast";
import { LanguageProvider } from "../src/i18n/LanguageProvider";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: Root;

/** Gives every test of the file a fresh root; afterwards also real timers and unstubbed globals. */
export function useScreenRoot() {
  beforeEach(() => {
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
}

export const draw = (node: ReactNode, { toasts = true } = {}) =>
  act(() => root.render(<LanguageProvider>{toasts ? <ToastHost>{node}</ToastHost> : node}</LanguageProvider>));
export const unmount = () => act(() => root.unmount());
/** The element the test draws into. */
export const drawn = () => container;

/** Types into an input, a text area or a select as the user would; a check box takes "checked". */
export function type(input: Element | null, value: string) {
  if (!input) throw new Error("no input to type into");
  const el = input as HTMLInputElement;
  const property = el instanceof HTMLInputElement && el.type === "checkbox" ? "checked" : "value";
  const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), property)!.set!;
  act(() => {
    setter.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
}

/** A promise that the test settles by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
