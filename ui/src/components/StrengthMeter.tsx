import { useTranslate } from "../i18n/LanguageProvider";
import type { StrengthClass } from "../backend/types";
import type { TextKey } from "../i18n/i18n";

export const strengthStyles: Record<StrengthClass, { bars: number; label: TextKey; color: string }> = {
  VeryWeak: { bars: 1, label: "strength.veryWeak", color: "var(--err)" },
  Weak: { bars: 1, label: "strength.weak", color: "var(--warn)" },
  Fair: { bars: 2, label: "strength.fair", color: "var(--fair)" },
  Strong: { bars: 3, label: "strength.strong", color: "var(--ok)" },
  VeryStrong: { bars: 4, label: "strength.veryStrong", color: "var(--ok)" },
};

export function isWeakStrength(cls: string | null | undefined): boolean {
  return cls === "VeryWeak" || cls === "Weak";
}

export function StrengthMeter({ strength, bits }: { strength: StrengthClass; bits: number }) {
  const t = useTranslate();
  const style = strengthStyles[strength] ?? strengthStyles.VeryWeak;
  const label = t(style.label);
  return (
    // Read as one picture by its name: a plain element's name is not announced.
    <div className="meter" role="img" aria-label={t("strength.aria", { label, bits })}>
      <div className="bars">
        {[1, 2, 3, 4].map((k) => (
          <span key={k} style={k <= style.bars ? { background: style.color } : undefined} />
        ))}
      </div>
      <span style={{ color: style.color }}>
        {label} · {bits} bits
      </span>
    </div>
  );
}
