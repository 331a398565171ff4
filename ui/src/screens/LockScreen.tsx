import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { errorText, fileName, filePickers, localVaults, shortFolder, backendClient } from "../backend/client";
import type { QuickUnlockInfo, RecentVault, Settings, VaultStatus } from "../backend/types";
import { Icon } from "../components/Icon";
import { PasswordField } from "../components/PasswordField";
import { ThemeToggle } from "../components/ThemeToggle";
import { useTranslate } from "../i18n/LanguageProvider";
import { BusyLabel } from "./BusyLabel";
import { KeyFileField } from "./KeyFileField";
import { CreateVaultDialog } from "./CreateVaultDialog";
import { KeePassImportDialog } from "./KeePassImportDialog";
import { useAlive } from "./useAlive";
import "../styles/ui-lock.css";

export interface LockScreenProps {
  notice?: string | null;
  onUnlocked: (status: VaultStatus) => void;
}

/** Texts with which the system reports a quick-unlock prompt that the user dismissed. */
const CANCELLED = new Set(["cancelado", "canceled", "cancelled"]);

/** The recent list followed by the local-folder vaults that it does not name yet. */
export function withLocalVaults(settings: Settings, local: string[]): Settings {
  const known = new Set(settings.recent.map((r) => r.path));
  const extra = local.filter((p) => !known.has(p)).map((path) => ({ path, keyFile: null, exists: true }));
  return { ...settings, recent: [...settings.recent, ...extra] };
}

export function LockScreen({ notice, onUnlocked }: LockScreenProps) {
  const t = useTranslate();
  const alive = useAlive();
  const [settings, setSettings] = useState<Settings | null>(null);
  const [selected, setSelected] = useState<RecentVault | null>(null);
  const [password, setPassword] = useState("");
  const [keyFile, setKeyFile] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<"import" | "create" | null>(null);
  const [quick, setQuick] = useState<QuickUnlockInfo | null>(null);
  const busyNow = useRef(false);
  const autoOffered = useRef<string | null>(null);

  const quickAvailable = !!quick?.path && quick.path === selected?.path;

  // Handlers read the reference, which changes before the next draw: a second start is refused.
  const setBusyBoth = useCallback((on: boolean) => {
    busyNow.current = on;
    setBusy(on);
  }, []);

  const select = useCallback((vault: RecentVault) => {
    setSelected(vault);
    setKeyFile(vault.keyFile);
    setPassword("");
    setError(null);
  }, []);

  useEffect(() => {
    backendClient.quickInfo().then(
      (info) => alive.current && setQuick(info),
      () => {},
    );
    Promise.all([backendClient.settings(), localVaults.vaults().catch(() => [] as string[])]).then(
      ([s, local]) => {
        if (!alive.current) return;
        const merged = withLocalVaults(s, local);
        setSettings(merged);
        const first = merged.recent.find((r) => r.exists);
        if (first) select(first);
      },
      () => {},
    );
  }, [alive, select]);

  const unlock = (e: FormEvent) => {
    e.preventDefault();
    if (!selected || busyNow.current || (password === "" && !keyFile)) return;
    setBusyBoth(true);
    setError(null);
    backendClient.open(selected.path, { password, keyFile }).then(
      (status) => {
        if (!alive.current) return;
        setPassword("");
        setBusyBoth(false);
        onUnlocked(status);
      },
      (err) => {
        if (!alive.current) return;
        setError(errorText(err));
        setBusyBoth(false);
      },
    );
  };

  const quickUnlock = useCallback(() => {
    if (busyNow.current) return;
    setBusyBoth(true);
    setError(null);
    backendClient.quickUnlock().then(
      (status) => {
        if (!alive.current) return;
        setBusyBoth(false);
        onUnlocked(status);
      },
      async (err) => {
        const text = errorText(err);
        const info = await backendClient.quickInfo().catch(() => null);
        if (!alive.current) return;
        if (info) setQuick(info);
        if (!CANCELLED.has(text)) setError(text);
        setBusyBoth(false);
      },
    );
  }, [alive, onUnlocked, setBusyBoth]);

  // Quick unlock starts by itself at most once per vault, on a focus of the window.
  const quickPath = quickAvailable ? quick!.path : null;
  useEffect(() => {
    if (quickPath === null || autoOffered.current === quickPath) return;
    const onFocus = () => {
      if (autoOffered.current === quickPath) return;
      autoOffered.current = quickPath;
      quickUnlock();
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [quickPath, quickUnlock]);

  const openOther = async () => {
    const path = await filePickers.openVault();
    if (path && alive.current) select({ path, keyFile: null, exists: true });
  };

  const forget = (path: string) => {
    backendClient.forgetRecent(path).then(
      () => {
        if (!alive.current) return;
        if (selected?.path === path) {
          // Back to the welcome panel; nothing typed for the forgotten vault is kept.
          setSelected(null);
          setPassword("");
          setKeyFile(null);
          setError(null);
        }
        backendClient.settings().then(
          (s) => alive.current && setSettings(s),
          () => {},
        );
      },
      () => {},
    );
  };

  const banner = notice ? (
    <div className="banner info lock-banner" role="status" data-testid="lock-notice">
      <Icon name="lock" />
      <span>{notice}</span>
    </div>
  ) : null;

  const recent = settings?.recent ?? [];
  return (
    <div className="unlock" data-screen="lock">
      <aside>
        <div className="brand">
          <span className="mark">
            <Icon name="lock" size={22} stroke={2.2} />
          </span>
          <span>
            quillmar<i>.</i>
          </span>
        </div>
        <div className="pitch-block">
          <div className="eyebrow">{t("unlock.eyebrow")}</div>
          <h1 className="pitch">{t("unlock.pitch")}</h1>
          <p className="pitch-sub">{t("unlock.pitchSub")}</p>
        </div>
        {recent.length > 0 && (
          <div className="recent-list">
            <div className="eyebrow">{t("unlock.recent")}</div>
            {recent.map((r) => {
              const name = fileName(r.path);
              return (
                <div className="recent-item" key={r.path}>
                  <button
                    type="button"
                    className={selected?.path === r.path ? "recent on" : "recent"}
                    disabled={!r.exists}
                    title={r.path}
                    onClick={() => select(r)}
                  >
                    <Icon name="file" size={18} />
                    <span className="grow">
                      <b>{name}</b>
                      <small>{r.exists ? shortFolder(r.path) : t("unlock.fileMissing")}</small>
                    </span>
                  </button>
                  <button type="button" className="ib ghost x" aria-label={t("unlock.forget", { name })} onClick={() => forget(r.path)}>
                    <Icon name="x" />
                  </button>
                </div>
              );
            })}
          </div>
        )}
      </aside>
      <main>
        <ThemeToggle className="ib ghost theme-toggle corner" />
        {selected ? (
          <form className="lock-form" onSubmit={unlock} aria-label={t("unlock.formLabel")}>
            {banner}
            <div>
              <h2 className="lock-title">{t("unlock.title", { name: fileName(selected.path) })}</h2>
              <div className="lock-path" title={selected.path}>
                {selected.path}
              </div>
            </div>
            {quickAvailable && (
              <>
                <button type="button" className="btn primary big" disabled={busy} onClick={quickUnlock}>
                  <Icon name="fingerprint" size={20} />
                  {t("unlock.touchId")}
                </button>
                <div className="or-hint">{t("unlock.orTypeMaster")}</div>
              </>
            )}
            <div className="field">
              <label htmlFor="mp">{t("unlock.masterPassword")}</label>
              <PasswordField id="mp" value={password} onChange={setPassword} big autoFocus={!quickAvailable} />
            </div>
            <KeyFileField value={keyFile} onChange={setKeyFile} />
            {error && (
              <div className="error" role="alert">
                {error}
              </div>
            )}
            <button
              type="submit"
              className={quickAvailable ? "btn big" : "btn primary big"}
              disabled={busy || (password === "" && !keyFile)}
            >
              <BusyLabel busy={busy} text={t(busy ? "unlock.unlocking" : "unlock.submit")} />
            </button>
            <div className="links">
              <button type="button" className="btn link" onClick={openOther}>
                {t("unlock.openOther")}
              </button>
              <button type="button" className="btn link" onClick={() => setDialog("import")}>
                {t("unlock.importKeePass")}
              </button>
              <button type="button" className="btn link" onClick={() => setDialog("create")}>
                {t("unlock.createNew")}
              </button>
            </div>
          </form>
        ) : (
          <div className="panel">
            {banner}
            <h2 className="lock-title">{t("unlock.welcome")}</h2>
            <p className="muted">{t("unlock.welcomeText")}</p>
            <button type="button" className="btn primary big" onClick={() => setDialog("import")}>
              <Icon name="import" />
              {t("unlock.importKeePass")}
            </button>
            <button type="button" className="btn big" onClick={() => setDialog("create")}>
              <Icon name="plus" />
              {t("unlock.createNew")}
            </button>
            <button type="button" className="btn link" onClick={openOther}>
              {t("unlock.openExisting")}
            </button>
          </div>
        )}
      </main>
      {dialog === "import" && <KeePassImportDialog onClose={() => setDialog(null)} onOpened={onUnlocked} />}
      {dialog === "create" && <CreateVaultDialog onClose={() => setDialog(null)} onCreated={onUnlocked} />}
    </div>
  );
}
