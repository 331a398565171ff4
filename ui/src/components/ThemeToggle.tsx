import { useEffect, useState } from "react";
import { useTranslate } from "../i18n/LanguageProvider";
import { DARK_QUERY, THEME_EVENT, effectiveTheme, toggleTheme } from "../theme/theme";
import { Icon } from "./Icon";

/** Follows the theme event and the system scheme while drawn. */
export function useEffectiveTheme() {
  const [theme, setTheme] = useState(effectiveTheme);
  useEffect(() => {
    const update = () => setTheme(effectiveTheme());
    window.addEventListener(THEME_EVENT, update);
    const mq = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
    mq?.addEventListener?.("change", update);
    return () => {
      window.removeEventListener(THEME_EVENT, update);
      mq?.removeEventListener?.("change", update);
    };
  }, []);
  return theme;
}

export function ThemeToggle({ className = "ib ghost theme-toggle" }: { className?: string }) {
  const t = useTranslate();
  const theme = useEffectiveTheme();
  const label = t(theme === "dark" ? "theme.toLight" : "theme.toDark");
  return (
    <button type="button" className={className} aria-label={label} title={label} onClick={() => toggleTheme()}>
      <Icon name={theme === "dark" ? "sun" : "moon"} size={18} />
    </button>
  );
}
