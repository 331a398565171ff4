import { useState } from "react";
import { useTranslate } from "../i18n/LanguageProvider";
import { Icon } from "./Icon";

export interface PasswordFieldProps {
  id?: string;
  value: string;
  onChange: (value: string) => void;
  big?: boolean;
  autoFocus?: boolean;
  placeholder?: string;
  label?: string;
}

export function PasswordField({ id, value, onChange, big, autoFocus, placeholder, label }: PasswordFieldProps) {
  const t = useTranslate();
  const [shown, setShown] = useState(false);
  const [capsLock, setCapsLock] = useState(false);
  return (
    <>
      <div className={big ? "input big" : "input"}>
        <input
          id={id}
          type={shown ? "text" : "password"}
          value={value}
          onChange={(e) => onChange(e.target.value)}
          onKeyUp={(e) => setCapsLock(typeof e.getModifierState === "function" && e.getModifierState("CapsLock"))}
          autoComplete="off"
          spellCheck={false}
          autoFocus={autoFocus}
          placeholder={placeholder}
          aria-label={label}
        />
        <button
          type="button"
          className="ib ghost"
          aria-label={t(shown ? "password.hide" : "password.show")}
          title={t(shown ? "password.hide" : "password.show")}
          onClick={() => setShown((s) => !s)}
        >
          <Icon name={shown ? "eyeoff" : "eye"} size={18} />
        </button>
      </div>
      {capsLock && (
        <div className="hint" style={{ color: "var(--warn)" }}>
          {t("password.capsLock")}
        </div>
      )}
    </>
  );
}
