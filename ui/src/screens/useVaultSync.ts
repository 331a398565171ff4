// The workspace's background check for changes made to the vault file elsewhere (every 30 seconds,
// on focus and on visibility changes), and on mobile devices the lock after a long background stay.
import { useEffect, type RefObject } from "react";
import { errorText, isMobile, backendClient } from "../backend/client";
import { useFreshReply } from "../backend/useFreshReply";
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
  // A check's reply is dropped once the workspace is gone or the listener below is set up anew.
  const checking = useFreshReply(reload, t, toast, onLock);
  useEffect(() => {
    let running = false;
    let hiddenAt: number | null = null;
    const check = () => {
      if (document.hidden || running) return;
      running = true;
      const fresh = checking.stamp();
      backendClient.sync().then(
        (report) => {
          running = false;
          if (!fresh() || report === null || (report as unknown) === false) return;
          toast(t("vault.synced"));
          reload();
        },
        (err) => {
          running = false;
          if (fresh()) toast(errorText(err), true);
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
      clearInterval(timer);
      window.removeEventListener("focus", check);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [checking, reload, t, toast, onLock]);
}
