import { useEffect, useRef, useState } from "react";
import { useTranslate } from "../i18n/LanguageProvider";
import { PasswordField } from "./PasswordField";
import { StrengthMeter, isWeakStrength } from "./StrengthMeter";
import { usePasswordStrength } from "./usePasswordStrength";

export const MIN_MASTER_LENGTH = 8;

/** Two fields for a new master password; onChange gets the password when acceptable, else null. */
export function NewMasterPassword({ onChange }: { onChange: (password: string | null) => void }) {
  const t = useTranslate();
  const [first, setFirst] = useState("");
  const [second, setSecond] = useState("");
  const strength = usePasswordStrength(first);
  const report = useRef(onChange);
  report.current = onChange;

  const acceptable = first.length >= MIN_MASTER_LENGTH && second === first;
  useEffect(() => {
    report.current(acceptable ? first : null);
  }, [acceptable, first]);

  return (
    <>
      <div className="field">
        <label htmlFor="np1">{t("newMaster.label")}</label>
        <PasswordField id="np1" value={first} onChange={setFirst} />
        {strength && <StrengthMeter bits={strength[0]} strength={strength[1]} />}
        {strength && isWeakStrength(strength[1]) && <div className="hint">{t("newMaster.weakHint")}</div>}
      </div>
      <div className="field">
        <label htmlFor="np2">{t("newMaster.repeat")}</label>
        <PasswordField id="np2" value={second} onChange={setSecond} />
        {second !== "" && second !== first && <div className="error">{t("newMaster.mismatch")}</div>}
        {first !== "" && first.length < MIN_MASTER_LENGTH && <div className="hint">{t("newMaster.min")}</div>}
      </div>
      <div className="hint">{t("newMaster.noRecovery")}</div>
    </>
  );
}
