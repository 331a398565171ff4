// Stand-ins for the lock screen, the vault workspace and the pairing dialog, until those screens
// are built. They draw just enough to open the first recent vault, lock it and show the countdown.
import { useEffect, useState, type FormEvent } from "react";
import { errorText, filePickers, fileName, openExternalUrl, shortFolder, ui_backend_client } from "../backend/client";
import type { EntrySummary, VaultStatus } from "../backend/types";
import { PasswordField } from "../components/PasswordField";
import { ThemeToggle } from "../components/ThemeToggle";
import { Icon } from "../components/Icon";
import { Avatar } from "../components/Avatar";
import { useTranslate } from "../i18n/LanguageProvider";
import { AutoLockTimer } from "./AutoLockTimer";

export interface LockScreenProps {
  notice: string | null;
  onUnlocked: (status: VaultStatus) => void;
}

export function LockScreen({ notice, onUnlocked }: LockScreenProps) {
  const t = useTranslate();
  const [path, setPath] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let current = true;
    ui_backend_client.settings().then(
      (s) => current && setPath(s.recent[0]?.path ?? null),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!path) return;
    setBusy(true);
    setError(null);
    ui_backend_client.open(path, { password }).then(onUnlocked, (err) => {
      setBusy(false);
      setError(errorText(err));
    });
  };

  return (
    <div className="unlock" data-screen="lock">
      <ThemeToggle className="ib ghost theme-toggle corner" />
      <aside>
        <div className="eyebrow">{t("unlock.eyebrow")}</div>
        <h1>{t("unlock.pitch")}</h1>
        <p>{t("unlock.pitchSub")}</p>
      </aside>
      <main>
        <form onSubmit={submit} aria-label={t("unlock.formLabel")}>
          <h2>{t("unlock.title", { name: fileName(path) })}</h2>
          {notice && (
            <div className="banner info" role="status" data-testid="lock-notice">
              {notice}
            </div>
          )}
          {path && (
            <div className="muted" title={path}>
              {shortFolder(path)}
            </div>
          )}
          <div className="field">
            <label htmlFor="master">{t("unlock.masterPassword")}</label>
            <PasswordField id="master" value={password} onChange={setPassword} big autoFocus label={t("unlock.masterPassword")} />
          </div>
          {error && <div className="error">{error}</div>}
          <button type="submit" className="btn primary big" disabled={busy || !path || password === ""}>
            {busy ? t("unlock.unlocking") : t("unlock.submit")}
          </button>
          <button
            type="button"
            className="btn link"
            onClick={async () => {
              const chosen = await filePickers.openVault();
              if (chosen) setPath(chosen);
            }}
          >
            {t("unlock.openOther")}
          </button>
        </form>
      </main>
    </div>
  );
}

export interface VaultWorkspaceProps {
  status: VaultStatus;
  onStatus: (status: VaultStatus) => void;
  onLock: () => void;
}

export function VaultWorkspace({ status, onLock }: VaultWorkspaceProps) {
  const t = useTranslate();
  const [entries, setEntries] = useState<EntrySummary[] | null>(null);
  useEffect(() => {
    let current = true;
    ui_backend_client.entries(null, null).then(
      (list) => current && setEntries(list),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [status]);
  return (
    <div className="app" data-screen="workspace">
      <nav className="side" aria-label={t("vault.mainNav")}>
        <div className="eyebrow">{t("vault.vault")}</div>
        <h2>{status.info?.name ?? fileName(status.path)}</h2>
        <div className="grow" />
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
    </div>
  );
}

/** The pairing dialog shows itself only for a pending request; the application raises none yet. */
export function PairingDialog() {
  return null;
}
