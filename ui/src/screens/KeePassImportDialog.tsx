// placeholder: replaced on merge
import type { MergeReport, VaultStatus } from "../backend/types";
import { Modal } from "../components/Modal";
import { useTranslate } from "../i18n/LanguageProvider";

export interface KeePassImportDialogProps {
  openVault: string;
  onClose: () => void;
  onOpened: (status: VaultStatus) => void;
  onMerged?: (report: MergeReport) => void;
}

export function KeePassImportDialog({ onClose }: KeePassImportDialogProps) {
  const t = useTranslate();
  return <Modal wide title={t("import.title")} onClose={onClose} />;
}
