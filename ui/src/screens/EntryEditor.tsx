// placeholder: replaced on merge
import type { GroupNode } from "../backend/types";
import { Modal } from "../components/Modal";
import { useTranslate } from "../i18n/LanguageProvider";

export interface EntryEditorProps {
  id: string | null;
  groupId: string;
  tree: GroupNode;
  initialPassword?: string;
  onClose: () => void;
  onSaved: (id: string) => void;
}

export function EntryEditor({ id, onClose }: EntryEditorProps) {
  const t = useTranslate();
  return <Modal wide title={t(id ? "editor.editTitle" : "editor.newTitle")} onClose={onClose} />;
}
