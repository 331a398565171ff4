import { useId, useState, type FormEvent } from "react";
import { errorText, fileName, filePickers, backendClient } from "../backend/client";
import type { VaultStatus } from "../backend/types";
import { Icon } from "../components/Icon";
import { Modal } from "../components/Modal";
import { NewMasterPassword } from "../components/NewMasterPassword";
import { translate } from "../i18n/i18n";
import { useTranslate } from "../i18n/LanguageProvider";
import { BusyLabel } from "./BusyLabel";
import { useAlive } from "./useAlive";
import "../styles/ui-lock.css";

export interface CreateVaultDialogProps {
  onClose: () => void;
  onCreated: (status: VaultStatus) => void;
}

export function CreateVaultDialog({ onClose, onCreated }: CreateVaultDialogProps) {
  const t = useTranslate();
  const alive = useAlive();
  const [name, setName] = useState(() => translate("create.defaultName"));
  const [path, setPath] = useState<string | null>(null);
  const [password, setPassword] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const chooseFile = async () => {
    // A name of only spaces suggests the fallback too: the application would trim it to nothing.
    const chosen = await filePickers.newVault(`${name.trim() || t("create.fallbackName")}.kdbx`);
    if (alive.current) setPath(chosen);
  };

  const formId = useId();
  // Enter in a field submits the form, through the footer's primary button while it is enabled.
  const create = (e: FormEvent) => {
    e.preventDefault();
    if (!path || password === null || busy) return;
    setBusy(true);
    setError(null);
    backendClient.create(path, name, { password }).then(
      // Busy stays on: the owner replaces the whole screen.
      (status) => alive.current && onCreated(status),
      (err) => {
        if (!alive.current) return;
        setError(errorText(err));
        setBusy(false);
      },
    );
  };

  return (
    <Modal
      title={t("create.title")}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>
            {t("common.cancel")}
          </button>
          <button type="submit" form={formId} className="btn primary" disabled={!path || password === null || busy}>
            <BusyLabel busy={busy} text={t("create.submit")} />
          </button>
        </>
      }
    >
      <form id={formId} onSubmit={create}>
        <div className="field">
          <label htmlFor="vn">{t("create.name")}</label>
          <div className="input">
            <input id="vn" value={name} onChange={(e) => setName(e.target.value)} autoComplete="off" spellCheck={false} />
          </div>
        </div>
        <div className="field">
          <label>{t("create.file")}</label>
          <button type="button" className={path ? "keyfile chosen" : "keyfile"} title={path ?? undefined} onClick={chooseFile}>
            <Icon name="file" />
            <span className="ellipsis">{path ? fileName(path) : t("create.chooseWhere")}</span>
          </button>
          <div className="hint">{t("create.syncHint")}</div>
        </div>
        <NewMasterPassword onChange={setPassword} />
        {error && (
          <div className="error" role="alert">
            {error}
          </div>
        )}
      </form>
    </Modal>
  );
}
