// Asks for the name of a new group or the new name of a group, and sends it.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { errorText, backendClient } from "../backend/client";
import { Modal } from "../components/Modal";
import { useToast } from "../components/Toast";
import { useTranslate } from "../i18n/LanguageProvider";
import "../styles/ui-workspace.css";

export type GroupDialogRequest = { mode: "add"; parent: string } | { mode: "rename"; id: string; name: string };

export interface GroupNameDialogProps {
  dialog: GroupDialogRequest;
  onClose: () => void;
  /** After success: the new group's id after an add, nothing after a rename. */
  onDone: (id?: string) => void;
}

export function GroupNameDialog({ dialog, onClose, onDone }: GroupNameDialogProps) {
  const t = useTranslate();
  const toast = useToast();
  const [name, setName] = useState(dialog.mode === "rename" ? dialog.name : "");
  // One request at a time, so a double press cannot add the group twice.
  const [busy, setBusy] = useState(false);
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const blank = name.trim() === "";
  const save = (e?: FormEvent) => {
    e?.preventDefault();
    if (blank || busy) return;
    setBusy(true);
    const request: Promise<string | void> =
      dialog.mode === "add" ? backendClient.addGroup(dialog.parent, name) : backendClient.renameGroup(dialog.id, name);
    request.then(
      (id) => {
        if (!open.current) return;
        setBusy(false);
        onDone(dialog.mode === "add" ? (id as string) : undefined);
      },
      (err) => {
        if (!open.current) return;
        setBusy(false);
        toast(errorText(err), true);
      },
    );
  };

  return (
    <Modal
      title={t(dialog.mode === "add" ? "vault.newGroup" : "vault.renameGroup")}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="button" className="btn primary" disabled={blank || busy} onClick={() => save()}>
            {t("common.save")}
          </button>
        </>
      }
    >
      <form onSubmit={save}>
        <div className="input">
          <input aria-label={t("vault.groupName")} value={name} autoFocus onChange={(e) => setName(e.target.value)} />
        </div>
      </form>
    </Modal>
  );
}
