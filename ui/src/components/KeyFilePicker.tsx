import { useTranslate } from "../i18n/LanguageProvider";
import { fileName } from "../backend/client";
import { Icon } from "./Icon";

export interface KeyFilePickerProps {
  value: string | null;
  onChange: (path: string | null) => void;
  pick: () => Promise<string | null>;
}

export function KeyFilePicker({ value, onChange, pick }: KeyFilePickerProps) {
  const t = useTranslate();
  if (!value) {
    return (
      <button type="button" className="keyfile" onClick={async () => onChange(await pick())}>
        <Icon name="key" />
        <span>{t("keyfile.choose")}</span>
      </button>
    );
  }
  return (
    <div className="input">
      <Icon name="key" />
      <span className="grow" title={value} style={{ fontSize: 14, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" }}>
        {fileName(value)}
      </span>
      <button type="button" className="ib ghost" aria-label={t("keyfile.remove")} title={t("keyfile.remove")} onClick={() => onChange(null)}>
        <Icon name="x" />
      </button>
    </div>
  );
}
