import { useEffect, useRef, useState } from "react";
import { backendClient, onSettingsStored } from "../backend/client";
import { useTranslate } from "../i18n/LanguageProvider";

/** Pings are sent at most this often while the user works. */
export const ACTIVITY_PING_MS = 15_000;
const INPUT_EVENTS = ["mousemove", "keydown", "mousedown", "wheel"] as const;

export function formatCountdown(totalSeconds: number): string {
  const m = Math.floor(totalSeconds / 60);
  const s = totalSeconds % 60;
  return `${m}:${String(s).padStart(2, "0")}`;
}

/**
 * The auto-lock countdown of the side bar; also tells the application that the user is active.
 * It follows the setting as soon as a change is stored, so that it never shows a time the lock
 * will not keep.
 */
export function AutoLockTimer() {
  const t = useTranslate();
  const [minutes, setMinutes] = useState<number | null>(null);
  const lastInput = useRef(Date.now());
  const lastPing = useRef(0);
  const [elapsed, setElapsed] = useState(0);

  useEffect(() => {
    let current = true;
    let stored = false;
    const stopFollowing = onSettingsStored((s) => {
      stored = true;
      setMinutes(s.autoLockMinutes);
    });
    backendClient.settings().then(
      (s) => {
        // A change stored meanwhile is newer than this answer.
        if (current && !stored) setMinutes(s.autoLockMinutes);
      },
      () => {},
    );
    const onInput = () => {
      const now = Date.now();
      lastInput.current = now;
      if (now - lastPing.current > ACTIVITY_PING_MS) {
        lastPing.current = now;
        backendClient.activity().catch(() => {});
      }
    };
    for (const name of INPUT_EVENTS) window.addEventListener(name, onInput, { passive: true });
    const tick = setInterval(() => setElapsed(Date.now() - lastInput.current), 1000);
    return () => {
      current = false;
      stopFollowing();
      for (const name of INPUT_EVENTS) window.removeEventListener(name, onInput);
      clearInterval(tick);
    };
  }, []);

  if (!minutes) return <div className="timer">{t("timer.off")}</div>;
  const remaining = Math.max(0, minutes * 60 - Math.floor(elapsed / 1000));
  return <div className="timer">{t("timer.in", { time: formatCountdown(remaining) })}</div>;
}
