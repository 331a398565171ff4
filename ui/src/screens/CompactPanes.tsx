// What only the compact layout shows: the generator pane and the bottom navigation bar.
import type { ReactNode } from "react";
import { Icon } from "../components/Icon";
import { useTranslate } from "../i18n/LanguageProvider";
import { GeneratorPanel } from "./GeneratorPanel";

export type Pane = "list" | "detail" | "generator" | "groups";

export function GeneratorPane({ onUse }: { onUse: (password: string) => void }) {
  const t = useTranslate();
  return (
    <main className="mgen" aria-label={t("vault.generator")}>
      <h1>{t("vault.generator")}</h1>
      <GeneratorPanel onUse={onUse} />
    </main>
  );
}

export function CompactNav({ pane, onPane, onSettings }: { pane: Pane; onPane: (pane: Pane) => void; onSettings: () => void }) {
  const t = useTranslate();
  return (
    <nav className="mnav" aria-label={t("vault.mainNav")}>
      <NavButton icon="lock" label={t("vault.vault")} on={pane === "list" || pane === "detail"} onClick={() => onPane("list")} />
      <NavButton icon="dice" label={t("vault.generator")} on={pane === "generator"} onClick={() => onPane("generator")} />
      <NavButton icon="folder" label={t("vault.groups")} on={pane === "groups"} onClick={() => onPane("groups")} />
      <NavButton icon="gear" label={t("settings.title")} on={false} onClick={onSettings} />
    </nav>
  );
}

function NavButton({ icon, label, on, onClick }: { icon: string; label: ReactNode; on: boolean; onClick: () => void }) {
  return (
    <button type="button" className={on ? "on" : undefined} onClick={onClick}>
      <Icon name={icon} size={22} />
      <span>{label}</span>
    </button>
  );
}
