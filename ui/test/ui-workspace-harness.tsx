// Shared stand-ins for the workspace tests: a drawing root, a recording shell and small vaults.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { vi } from "vitest";
import type { EntrySummary, GroupNode, HealthItem, VaultStatus } from "../src/backend/types";
import { ToastHost } from "../src/components/Toast";
import { applyLanguage } from "../src/i18n/i18n";
import { LanguageProvider } from "../src/i18n/LanguageProvider";
import { fakeShell as sharedShell, type Answer, type Call } from "./fake-shell";
import { type } from "./screen-root";

export { type };

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type { Answer, Call };

let container: HTMLElement | null = null;
let root: Root | null = null;

export function mount(node: ReactNode) {
  applyLanguage("en");
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root!.render(<LanguageProvider><ToastHost>{node}</ToastHost></LanguageProvider>));
}

export function unmount() {
  if (root) act(() => root!.unmount());
  container?.remove();
  root = null;
  container = null;
  vi.unstubAllGlobals();
}

export const $ = (sel: string) => document.querySelector(sel) as HTMLElement | null;
export const $$ = (sel: string) => [...document.querySelectorAll(sel)] as HTMLElement[];
export const byLabel = (label: string) => $(`[aria-label="${label}"]`);
export const toasts = () => $$(".toast").map((x) => x.textContent);

/** Lets pending replies, lazily loaded glue and the renders they cause run. */
export const flush = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });

export function click(el: Element | null) {
  if (!el) throw new Error("nothing to click");
  act(() => (el as HTMLElement).click());
}

export function key(target: EventTarget, k: string, init: KeyboardEventInit = {}) {
  const e = new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(e);
  });
  return e;
}

/** The shared recording shell: `answer` gives replies; a thrown error or a rejected promise is a failure. */
export function fakeShell(answer: Answer) {
  return sharedShell(answer).calls;
}

export const named = (calls: Call[], cmd: string) => calls.filter((c) => c.cmd === cmd);

export function group(id: string, name: string, children: GroupNode[] = [], entryCount = 0, isRecycleBin = false): GroupNode {
  const totalCount = entryCount + children.reduce((n, c) => n + c.totalCount, 0);
  return { id, name, entryCount, totalCount, isRecycleBin, children };
}

export function summary(id: string, title: string, more: Partial<EntrySummary> = {}): EntrySummary {
  return {
    id, groupId: "root", groupPath: [], title, username: "", url: "", tags: [], hasTotp: false,
    attachmentCount: 0, modified: null, inRecycleBin: false, ...more,
  };
}

export function healthItem(entry: EntrySummary, issues: HealthItem["issues"], reusedWith = 0): HealthItem {
  return { entry, issues, strength: "Weak", bits: 20, reusedWith };
}

export const openStatus: VaultStatus = {
  unlocked: true,
  path: "/home/me/Vault.kdbx",
  info: {
    name: "Home", format: "KDBX 4.1", savesAs: "KDBX 4.1", formatChangesOnSave: false, kdf: "Argon2id", kdfWeak: false,
    cipher: "AES-256", groups: 4, entries: 3, entriesInRecycleBin: 1, entriesWithTotp: 0, attachments: 0,
  },
  unsaved: false,
};
