// Language choice, dictionary lookup with placeholders and plurals, and the hook that tells the
// application which language to use for its own messages.
import { en, pt, type Dictionary, type DictionaryKey } from "./dictionaries";

/** A key of the dictionaries; a text looked up by any other name is a type error. */
export type TextKey = DictionaryKey;
/** The base of a plural pair: the key without its ".one" or ".other". */
export type PluralKey = DictionaryKey extends infer K ? (K extends `${infer Base}.one` ? Base : never) : never;

export type Language = "en" | "pt";
export type LanguageChoice = Language | "system";
export type Params = Record<string, unknown>;

const LANG_KEY = "quillmar.lang";
const dictionaries: Record<Language, Partial<Dictionary>> = { en, pt };
const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/** Local storage that may be missing or refuse access: reads give null, writes are skipped. */
export function storageGet(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string | null): void {
  try {
    if (value === null) globalThis.localStorage?.removeItem(key);
    else globalThis.localStorage?.setItem(key, value);
  } catch {
    /* storage unavailable: the choice lives for this page only */
  }
}

export function normaliseLanguage(tag: string | null | undefined): Language {
  return (tag ?? "").trim().toLowerCase().startsWith("pt") ? "pt" : "en";
}

export function storedLanguageChoice(): LanguageChoice {
  const v = storageGet(LANG_KEY);
  return v === "en" || v === "pt" ? v : "system";
}

export function systemLanguage(): Language {
  const nav = globalThis.navigator;
  if (!nav) return "en";
  const first = nav.languages && nav.languages.length > 0 ? nav.languages[0] : nav.language;
  return normaliseLanguage(first);
}

function initialLanguage(): Language {
  const choice = storedLanguageChoice();
  return choice === "system" ? systemLanguage() : choice;
}

export let currentLanguage: Language = initialLanguage();

export function languageTag(language: Language = currentLanguage): "pt-PT" | "en-US" {
  return language === "pt" ? "pt-PT" : "en-US";
}

export const languageListeners = new Set<(language: Language) => void>();
let applicationHook: ((language: Language) => void) | null = null;

export function applyLanguage(language: Language = currentLanguage): void {
  currentLanguage = language;
  if (globalThis.document) document.documentElement.lang = languageTag(language);
  for (const listener of [...languageListeners]) listener(language);
  applicationHook?.(language);
}

export function setLanguageChoice(choice: LanguageChoice): void {
  storageSet(LANG_KEY, choice === "system" ? null : choice);
  applyLanguage(choice === "system" ? systemLanguage() : choice);
}

/** Installs the one application hook (replacing any earlier one) and calls it at once. */
export function onLanguageApplied(hook: (language: Language) => void): void {
  applicationHook = hook;
  hook(currentLanguage);
}

function lookup(key: TextKey, language: Language): string {
  return (dictionaries[language] as Record<string, string>)[key] ?? (en as Record<string, string>)[key] ?? key;
}

/** Replaces each {name} whose name is a parameter; other text and placeholders stay as written. */
export function fillPlaceholders(text: string, params: Params): string {
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export function translate(key: TextKey, params?: Params, language: Language = currentLanguage): string {
  const text = lookup(key, language);
  return params ? fillPlaceholders(text, params) : text;
}

export function translatePlural(baseKey: PluralKey, n: number, params?: Params): string {
  return translate(`${baseKey}.${n === 1 ? "one" : "other"}`, { n, ...params });
}

/** The text split at its placeholders; a placeholder named in `parts` becomes that part. */
export function translateRich<T>(key: TextKey, parts: Record<string, T>, language: Language = currentLanguage): (string | T)[] {
  const text = lookup(key, language);
  const pieces: (string | T)[] = [];
  let last = 0;
  for (const m of text.matchAll(PLACEHOLDER)) {
    const name = m[1];
    if (!Object.prototype.hasOwnProperty.call(parts, name)) continue;
    const at = m.index ?? 0;
    if (at > last) pieces.push(text.slice(last, at));
    pieces.push(parts[name]);
    last = at + m[0].length;
  }
  if (last < text.length) pieces.push(text.slice(last));
  return pieces;
}
