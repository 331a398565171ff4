import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import {
  applyLanguage,
  currentLanguage,
  languageListeners,
  storedLanguageChoice,
  systemLanguage,
  translate,
  translatePlural,
  translateRich,
  type Language,
  type Params,
  type PluralKey,
  type TextKey,
} from "./i18n";

export const LanguageContext = createContext<Language>(currentLanguage);

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [language, setLanguage] = useState<Language>(currentLanguage);
  useEffect(() => {
    languageListeners.add(setLanguage);
    // A language applied between the first draw and this effect must not be missed.
    setLanguage(currentLanguage);
    const onSystemChange = () => {
      if (storedLanguageChoice() === "system") applyLanguage(systemLanguage());
    };
    window.addEventListener("languagechange", onSystemChange);
    return () => {
      languageListeners.delete(setLanguage);
      window.removeEventListener("languagechange", onSystemChange);
    };
  }, []);
  return <LanguageContext.Provider value={language}>{children}</LanguageContext.Provider>;
}

export interface Translator {
  (key: TextKey, params?: Params): string;
  n: (baseKey: PluralKey, count: number, params?: Params) => string;
  rich: <T>(key: TextKey, parts: Record<string, T>) => (string | T)[];
  lang: Language;
}

export function useTranslate(): Translator {
  const lang = useContext(LanguageContext);
  const t = useCallback((key: TextKey, params?: Params) => translate(key, params, lang), [lang]);
  return useMemo(
    () =>
      Object.assign(t, {
        n: (baseKey: PluralKey, count: number, params?: Params) => translatePlural(baseKey, count, params),
        rich: <T,>(key: TextKey, parts: Record<string, T>) => translateRich(key, parts, lang),
        lang,
      }),
    [t, lang],
  );
}
