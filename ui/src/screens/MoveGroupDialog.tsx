// Moves a group into another group or to the top level. The dialog sends nothing itself: the
// workspace places the group where `onMove` says.
import { useMemo, useState } from "react";
import type { GroupNode } from "../backend/types";
import { Modal } from "../components/Modal";
import { useTranslate } from "../i18n/LanguageProvider";
import { findParent, moveChoices } from "./groupTree";
import "../styles/ui-workspace.css";

export interface MoveGroupDialogProps {
  tree: GroupNode;
  group: GroupNode;
  onClose: () => void;
  onMove: (targetId: string) => void;
}

export function MoveGroupDialog({ tree, group, onClose, onMove }: MoveGroupDialogProps) {
  const t = useTranslate();
  const currentParent = findParent(tree, group.id)?.id ?? tree.id;
  const [choice, setChoice] = useState(currentParent);
  const choices = useMemo(() => moveChoices(tree, group.id, t("move.top")), [tree, group.id, t]);

  return (
    <Modal
      title={t("move.title", { name: group.name })}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn primary" disabled={choice === currentParent} onClick={() => onMove(choice)}>
            {t("move.ok")}
          </button>
        </>
      }
    >
      <div className="field">
        <label htmlFor="move-to">{t("move.into")}</label>
        <div className="input">
          <select id="move-to" value={choice} onChange={(e) => setChoice(e.target.value)}>
            {choices.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </div>
        <p className="hint">{t("move.hint")}</p>
      </div>
    </Modal>
  );
}
