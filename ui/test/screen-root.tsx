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
