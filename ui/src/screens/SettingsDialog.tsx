// placeholder: replaced on merge
import type { VaultStatus } from "../backend/types";
import { Modal } from "../components/Modal";
import { translate } from "../i18n/i18n";
import { useTranslate } from "../i18n/LanguageProvider";

export function kdfWarning(): string {
  return translate("kdf.warning");
}

export interface SettingsDialogProps {
  status: VaultStatus;
  onClose: () => void;
  onStatus: (status: VaultStatus) => void;
  onImport: () => void;
  onImported?: () => void;
  onImportOtp?: () => void;
}

export function SettingsDialog({ onClose }: SettingsDialogProps) {
  const t = useTranslate();
  return <Modal title={t("settings.title")} onClose={onClose} />;
}
