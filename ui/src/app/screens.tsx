// Stand-ins for the lock screen and the pairing dialog, until those screens are built. They draw
// just enough to open the first recent vault.
import { useEffect, useState, type FormEvent } from "react";
import { errorText, filePickers, fileName, shortFolder, ui_backend_client } from "../backend/client";
import type { VaultStatus } from "../backend/types";
import { PasswordField } from "../components/PasswordField";
import { ThemeToggle } from "../components/ThemeToggle";
import { useTranslate } from "../i18n/LanguageProvider";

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

/** The pairing dialog shows itself only for a pending request; the application raises none yet. */
export function PairingDialog() {
  return null;
}
