import "@fontsource-variable/geist";
import "@fontsource-variable/geist-mono";
import "./styles/app.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { sendLanguage } from "./backend/client";
import { chooseBackend } from "./backend/start";
import { applyLanguage, languageTag, onLanguageApplied } from "./i18n/i18n";
import { applyTheme } from "./theme/theme";
import { App, firstStatus } from "./app/AppRoot";

// Start-up order: the language was chosen when the i18n module loaded; then the theme, the
// backend, the application hook, the language, the vault's status, and only then the first
// draw, which is then the screen that the status calls for.
// The page was styled once before this module ran; the stored theme replaces that at once,
// without the fade that later changes of theme get.
const html = document.documentElement;
html.classList.add("theme-instant");
applyTheme();
requestAnimationFrame(() => requestAnimationFrame(() => html.classList.remove("theme-instant")));
// No top-level await: with one, the bundler would split what the main module shares with the
// demonstration into a chunk of its own, which the shell's page would then load too.
void chooseBackend()
  .then(() => {
    onLanguageApplied((language) => sendLanguage(languageTag(language)));
    applyLanguage();
    return firstStatus();
  })
  .then((status) => {
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <App initialStatus={status} />
      </StrictMode>,
    );
  });
