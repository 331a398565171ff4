import { filePickers } from "../backend/client";
import { KeyFilePicker } from "../components/KeyFilePicker";
import { useTranslate } from "../i18n/LanguageProvider";

/** The optional key-file row of a form that opens a vault. */
export function KeyFileField({ value, onChange }: { value: string | null; onChange: (path: string | null) => void }) {
  const t = useTranslate();
  return (
    <div className="field">
      <label>
        {t("unlock.keyFile")} <span className="hint">{t("common.optional")}</span>
      </label>
      <KeyFilePicker value={value} onChange={onChange} pick={filePickers.keyFile} />
    </div>
  );
}
