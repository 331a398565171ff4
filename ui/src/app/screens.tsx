// A stand-in for the vault workspace, until that screen is built: it lists the entries, locks,
// shows the countdown and opens the settings and the KeePass import.
import { useEffect, useState } from "react";
import { fileName, openExternalUrl, ui_backend_client } from "../backend/client";
import type { EntrySummary, VaultStatus } from "../backend/types";
import { KeePassImportDialog } from "../screens/KeePassImportDialog";
import { SettingsDialog } from "../screens/SettingsDialog";
import { ThemeToggle } from "../components/ThemeToggle";
import { Icon } from "../components/Icon";
import { Avatar } from "../components/Avatar";
import { useTranslate } from "../i18n/LanguageProvider";
import { AutoLockTimer } from "./AutoLockTimer";

export interface VaultWorkspaceProps {
  status: VaultStatus;
  onStatus: (status: VaultStatus) => void;
  onLock: () => void;
}

export function VaultWorkspace({ status, onStatus, onLock }: VaultWorkspaceProps) {
  const t = useTranslate();
  const [entries, setEntries] = useState<EntrySummary[] | null>(null);
  const [dialog, setDialog] = useState<"settings" | "import" | null>(null);
  const [reload, setReload] = useState(0);
  useEffect(() => {
    let current = true;
    ui_backend_client.entries(null, null).then(
      (list) => current && setEntries(list),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [status, reload]);
  return (
    <div className="app" data-screen="workspace">
      <nav className="side" aria-label={t("vault.mainNav")}>
        <div className="eyebrow">{t("vault.vault")}</div>
        <h2>{status.info?.name ?? fileName(status.path)}</h2>
        <div className="grow" />
        <button type="button" className="btn" onClick={() => setDialog("settings")}>
          <Icon name="gear" /> {t("settings.title")}
        </button>
        <div className="row-gap">
          <button type="button" className="btn" onClick={onLock}>
            <Icon name="lock" /> {t("vault.lock")}
          </button>
          <ThemeToggle />
        </div>
        <AutoLockTimer />
      </nav>
      <section className="list" aria-label={t("vault.entryList")}>
        <div className="eyebrow" style={{ padding: "18px 18px 6px" }}>
          {t("vault.allEntries")}
        </div>
        {entries?.map((e) => (
          <div key={e.id} className="frow">
            <Avatar title={e.title} />
            <div className="grow">
              <div style={{ color: "var(--head)", fontWeight: 550 }}>{e.title || t("common.untitled")}</div>
              <div className="muted">{e.username}</div>
            </div>
            {e.url && (
              <button type="button" className="ib ghost" title={t("view.openSite")} aria-label={t("view.openSite")} onClick={() => void openExternalUrl(e.url)}>
                <Icon name="ext" />
              </button>
            )}
          </div>
        ))}
      </section>
      <section className="detail">
        <div className="placeholder">{t("vault.pickEntry")}</div>
      </section>
      {dialog === "settings" && (
        <SettingsDialog
          status={status}
          onStatus={onStatus}
          onClose={() => setDialog(null)}
          onImport={() => setDialog("import")}
          onImported={() => setReload((n) => n + 1)}
        />
      )}
      {dialog === "import" && (
        <KeePassImportDialog
          openVault={fileName(status.path)}
          onClose={() => setDialog(null)}
          onOpened={onStatus}
          onMerged={() => setReload((n) => n + 1)}
        />
      )}
    </div>
  );
}
