import { useCallback, useEffect, useState } from "react";
import { firstList, holdSubscription, onVaultLocked, backendClient } from "../backend/client";
import type { LockReason, VaultStatus } from "../backend/types";
import { useTranslate } from "../i18n/LanguageProvider";
import { ToastHost } from "../components/Toast";
import { LanguageProvider } from "../i18n/LanguageProvider";
import { LockScreen } from "../screens/LockScreen";
import { PairingDialog } from "../screens/PairingDialog";
import { VaultWorkspace } from "../screens/VaultWorkspace";

export const LOCKED_STATUS: VaultStatus = { unlocked: false, path: null, info: null, unsaved: false };

/** Why the vault locked, when the shell loaded this page afresh after locking it ("?locked=…"). */
function lockReasonFromAddress(): LockReason | null {
  const reason = new URLSearchParams(globalThis.location?.search ?? "").get("locked");
  return reason === "inactivity" || reason === "extension" ? reason : null;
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
    setStatus(s);
  }, []);

  const onLock = useCallback(() => {
    backendClient.lock().then(
      () => {
        setLockReason(null);
        setStatus(LOCKED_STATUS);
      },
      () => {},
    );
  }, []);

  if (status === null) return null;
  const notice =
    lockReason === "extension" ? t("app.lockedByExtension") : lockReason === "inactivity" ? t("app.lockedByInactivity") : null;
  return (
    <ToastHost>
      <PairingDialog />
      {status.unlocked ? (
        <VaultWorkspace status={status} onStatus={setStatus} onLock={onLock} />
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
