// The workspace's background check for changes made to the vault file elsewhere (every 30 seconds,
// on focus and on visibility changes), and on mobile devices the lock after a long background stay.
import { useEffect, type RefObject } from "react";
import { errorText, isMobile, backendClient } from "../backend/client";
import type { Translator } from "../i18n/LanguageProvider";

export const SYNC_INTERVAL_MS = 30_000;
/** On mobile devices, a page hidden longer than this locks the vault when it shows again. */
export const BACKGROUND_LOCK_MS = 30_000;

export function useVaultSync(
  t: Translator,
  toast: (text: string, isError?: boolean) => void,
  reload: () => void,
  onLock: RefObject<() => void>,
) {
  useEffect(() => {
    let alive = true;
    let running = false;
    let hiddenAt: number | null = null;
    const check = () => {
      if (document.hidden || running) return;
      running = true;
      backendClient.sync().then(
        (report) => {
          running = false;
          if (!alive || report === null || (report as unknown) === false) return;
          toast(t("vault.synced"));
          reload();
        },
        (err) => {
          running = false;
          if (alive) toast(errorText(err), true);
        },
      );
    };
    const onVisibility = () => {
      if (isMobile()) {
        if (document.hidden) hiddenAt = Date.now();
        else if (hiddenAt !== null && Date.now() - hiddenAt > BACKGROUND_LOCK_MS) {
          hiddenAt = null;
          onLock.current();
          return;
        }
      }
      check();
    };
    const timer = setInterval(check, SYNC_INTERVAL_MS);
    window.addEventListener("focus", check);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      alive = false;
      clearInterval(timer);
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [reload, t, toast, onLock]);
}
