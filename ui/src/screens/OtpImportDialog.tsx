// placeholder: replaced on merge
import { Modal } from "../components/Modal";
import { useTranslate } from "../i18n/LanguageProvider";

export interface OtpImportDialogProps {
  onClose: () => void;
  onDone: () => void;
}

export function OtpImportDialog({ onClose }: OtpImportDialogProps) {
  const t = useTranslate();
  return <Modal wide title={t("settings.importGoogleAuth")} onClose={onClose} />;
}
