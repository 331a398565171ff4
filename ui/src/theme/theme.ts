// Theme choice: stored in local storage, applied as the document element's data-theme attribute.
import { storageGet, storageSet } from "../i18n/i18n";

export type ThemeChoice = "system" | "light" | "dark";
export type Theme = "light" | "dark";

const THEME_KEY = "quillmar.theme";
export const THEME_EVENT = "quillmar-theme";
export const DARK_QUERY = "(prefers-color-scheme: dark)";

export function storedThemeChoice(): ThemeChoice {
  const v = storageGet(THEME_KEY);
  return v === "light" || v === "dark" ? v : "system";
}

export function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

export function effectiveTheme(choice: ThemeChoice = storedThemeChoice()): Theme {
  if (choice !== "system") return choice;
  return systemPrefersDark() ? "dark" : "light";
}

export function applyTheme(choice: ThemeChoice = storedThemeChoice()): void {
  const root = document.documentElement;
  if (choice === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", choice);
  window.dispatchEvent(new CustomEvent(THEME_EVENT, { detail: choice }));
}

export function setThemeChoice(choice: ThemeChoice): void {
  storageSet(THEME_KEY, choice === "system" ? null : choice);
  applyTheme(choice);
}

/** Switches to the opposite of what is shown now, always as an explicit choice. */
export function toggleTheme(): Theme {
  const next: Theme = effectiveTheme() === "light" ? "dark" : "light";
  setThemeChoice(next);
  return next;
}
