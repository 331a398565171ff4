import { currentLanguage, languageTag, translate, translatePlural } from "../i18n/i18n";

/** The `ago.*` text for a reply timestamp ("%Y-%m-%dT%H:%M:%SZ", UTC) in the current language. */
export function relativeTime(timestamp: string | null | undefined, now: number = Date.now()): string {
  if (!timestamp) return "";
  const at = Date.parse(timestamp);
  if (Number.isNaN(at)) return "";
  const s = (now - at) / 1000;
  if (s < 60) return translate("ago.now");
  if (s < 3600) return translate("ago.minutes", { n: Math.floor(s / 60) });
  if (s < 86400) return translate("ago.hours", { n: Math.floor(s / 3600) });
  const d = Math.floor(s / 86400);
  if (d < 31) return translatePlural("ago.days", d);
  return translate("ago.date", { date: new Date(at).toLocaleDateString(languageTag(currentLanguage)) });
}
