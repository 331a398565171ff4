import { useCallback, useEffect, useState } from "react";
import { firstList, holdSubscription, onVaultLocked, backendClient } from "../backend/client";
import type { LockReason, VaultStatus } from "../backend/types";
import { useTranslate } from "../i18n/LanguageProvider";
import { Icon } from "../components/Icon";
import { ToastHost } from "../components/Toast";
import { LanguageProvider } from "../i18n/LanguageProvider";
import { LockScreen } from "../screens/LockScreen";
import { PairingDialog } from "../screens/PairingDialog";
import { VaultWorkspace } from "../screens/VaultWorkspace";

export const LOCKED_STATUS: VaultStatus = { unlocked: false, path: null, info: null, unsaved: false };

function addressParam(name: string): string | null {
  return new URLSearchParams(globalThis.location?.search ?? "").get(name);
}

/** Why the vault locked, when the shell loaded this page afresh after locking it ("?locked=…"). */
function lockReasonFromAddress(): LockReason | null {
  const reason = addressParam("locked");
  return reason === "inactivity" || reason === "extension" || reason === "restarted" ? reason : null;
}

/** Whether the shell loaded this page again after its process ended unexpectedly ("?restarted=1"). */
function restartedFromAddress(): boolean {
  return addressParam("restarted") === "1";
}

/** Over the workspace, until closed: the window was restarted, the session was kept. */
function RestartNotice({ onClose }: { onClose: () => void }) {
  const t = useTranslate();
  return (
    <div className="banner info restart-notice" role="alert" data-testid="restart-notice">
      <Icon name="warn" />
      <span>{t("app.restarted")}</span>
      <button type="button" className="ib ghost" aria-label={t("common.close")} onClick={onClose}>
        <Icon name="x" />
      </button>
    </div>
  );
}

/** The vault's status as the first screen needs it; a failure offers the lock screen. */
export function firstStatus(): Promise<VaultStatus> {
  // vault_status does not fail in normal operation.
  return backendClient.status().catch(() => LOCKED_STATUS);
}

export interface AppRootProps {
  /** The status already asked at start-up, so that the first draw is the right screen. */
  initialStatus?: VaultStatus;
}

export function AppRoot({ initialStatus }: AppRootProps) {
  const t = useTranslate();
  const [status, setStatus] = useState<VaultStatus | null>(initialStatus ?? null);
  const [lockReason, setLockReason] = useState<LockReason | null>(lockReasonFromAddress);
  const [restarted, setRestarted] = useState(restartedFromAddress);
  const [askStatus] = useState(initialStatus === undefined);

  useEffect(() => {
    let alive = true;
    if (askStatus) void firstStatus().then((s) => alive && setStatus(s));
    const release = holdSubscription(
      onVaultLocked((reason) => {
        if (!alive) return;
        setStatus(LOCKED_STATUS);
        setLockReason(reason === "extension" ? "extension" : "inactivity");
      }),
    );
    return () => {
      alive = false;
      release();
    };
  }, [askStatus]);

  const onUnlocked = useCallback((s: VaultStatus) => {
    firstList.ask();
    setLockReason(null);
    setRestarted(false);
    setStatus(s);
  }, []);

  const onLock = useCallback(() => {
    backendClient.lock().then(
      () => {
        setLockReason(null);
        setRestarted(false);
        setStatus(LOCKED_STATUS);
      },
      () => {},
    );
  }, []);

  if (status === null) return null;
  const notice =
    lockReason === "extension"
      ? t("app.lockedByExtension")
      : lockReason === "inactivity"
        ? t("app.lockedByInactivity")
        : lockReason === "restarted"
          ? t("app.restartedLocked")
          : restarted
            ? t("app.restarted")
            : null;
  return (
    <ToastHost>
      <PairingDialog />
      {status.unlocked ? (
        <>
          {restarted && <RestartNotice onClose={() => setRestarted(false)} />}
          <VaultWorkspace status={status} onStatus={setStatus} onLock={onLock} />
        </>
      ) : (
        <LockScreen notice={notice} onUnlocked={onUnlocked} />
      )}
    </ToastHost>
  );
}

export function App({ initialStatus }: AppRootProps) {
  return (
    <LanguageProvider>
      <AppRoot initialStatus={initialStatus} />
    </LanguageProvider>
  );
}
