import { useId, useState, type FormEvent, type ReactNode } from "react";
import { errorText, fileName, filePickers, backendClient } from "../backend/client";
import type { MergeReport, VaultInfo, VaultStatus } from "../backend/types";
import { Icon } from "../components/Icon";
import { Modal } from "../components/Modal";
import { NewMasterPassword } from "../components/NewMasterPassword";
import { PasswordField } from "../components/PasswordField";
import { useToast } from "../components/Toast";
import { useTranslate } from "../i18n/LanguageProvider";
import type { TextKey } from "../i18n/i18n";
import { BusyLabel } from "./BusyLabel";
import { KeyFileField } from "./KeyFileField";
import { Rich } from "./Rich";
import { useAlive } from "./useAlive";
import "../styles/ui-lock.css";

export type ImportChoice = "open" | "copy" | "merge";

export interface KeePassImportDialogProps {
  onClose: () => void;
  onOpened: (status: VaultStatus) => void;
  /** The file name of the open vault; when given, merging into it is offered and chosen first. */
  openVault?: string | null;
  onMerged?: (report: MergeReport) => void;
}

export interface ImportModeChoiceProps {
  value: ImportChoice;
  chosen: ImportChoice;
  onChoose: (mode: ImportChoice) => void;
  title: string;
  tag?: string;
  text: string;
}

export function ImportModeChoice({ value, chosen, onChoose, title, tag, text }: ImportModeChoiceProps) {
  const on = value === chosen;
  return (
    <label className={on ? "choice on" : "choice"}>
      <input type="radio" name="import-mode" value={value} checked={on} onChange={() => onChoose(value)} />
      <span className="choice-text">
        <span className="choice-title">
          <b>{title}</b>
          {tag && <span className="chip">{tag.toUpperCase()}</span>}
        </span>
        <span className="choice-body">{text}</span>
      </span>
    </label>
  );
}

export function KeePassImportDialog({ onClose, onOpened, openVault, onMerged }: KeePassImportDialogProps) {
  const t = useTranslate();
  const toast = useToast();
  const alive = useAlive();
  const [path, setPath] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [keyFile, setKeyFile] = useState<string | null>(null);
  const [inspection, setInspection] = useState<VaultInfo | null>(null);
  const [mode, setMode] = useState<ImportChoice>(openVault ? "merge" : "open");
  const [dest, setDest] = useState<string | null>(null);
  const [newPassword, setNewPassword] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const count = inspection ? inspection.entries - inspection.entriesInRecycleBin : 0;
  const ready = inspection !== null && (mode !== "copy" || (dest !== null && newPassword !== null));
  const credentials = { password, keyFile };

  const chooseSource = async () => {
    const chosen = await filePickers.openVault();
    if (chosen && alive.current) setPath(chosen);
  };

  const chooseDest = async () => {
    const chosen = await filePickers.newVault(t("files.defaultVaultName"));
    if (alive.current) setDest(chosen);
  };

  const choose = (next: ImportChoice) => {
    // The new password is asked again whenever the copy is chosen anew.
    if (next !== "copy") setNewPassword(null);
    setMode(next);
  };

  const back = () => {
    setInspection(null);
    setNewPassword(null);
  };

  /** Runs one command with busy and error handling; `done` sees the reply while the dialog lives. */
  function run<T>(command: () => Promise<T>, done: (reply: T) => void) {
    setBusy(true);
    setError(null);
    command().then(
      (reply) => {
        if (!alive.current) return;
        setBusy(false);
        done(reply);
      },
      (err) => {
        if (!alive.current) return;
        setBusy(false);
        setError(errorText(err));
      },
    );
  }

  const formId = useId();
  // Step 1 is a form: Enter in a field reads the file, through the primary button while it is enabled.
  const read = (e: FormEvent) => {
    e.preventDefault();
    if (!path || busy) return;
    run(() => backendClient.inspect(path, credentials), setInspection);
  };

  const finish = () => {
    setPassword("");
    onClose();
  };

  const take = () => {
    if (!path || !inspection || busy) return;
    if (mode === "open") {
      run(
        () => backendClient.open(path, credentials),
        (status) => {
          onOpened(status);
          finish();
        },
      );
    } else if (mode === "copy") {
      if (!dest || newPassword === null) return;
      run(
        () => backendClient.importCopy(path, credentials, dest, { password: newPassword }),
        (status) => {
          onOpened(status);
          toast(t("import.copied", { name: fileName(dest) }));
          finish();
        },
      );
    } else {
      run(
        () => backendClient.importMerge(path, credentials),
        (report) => {
          toast(
            report.merged
              ? t("import.merged", { created: report.created, updated: report.updated })
              : t.n("import.toNewGroup", report.entries),
          );
          onMerged?.(report);
          finish();
        },
      );
    }
  };

  const errorLine = error && (
    <div className="error" role="alert">
      {error}
    </div>
  );

  let body: ReactNode;
  if (!inspection) {
    body = (
      <form id={formId} onSubmit={read}>
        <div className="field">
          <label>{t("create.file")}</label>
          <button type="button" className={path ? "keyfile chosen" : "keyfile"} onClick={chooseSource}>
            <Icon name="file" />
            <span className="ellipsis">{path ? fileName(path) : t("import.chooseFile")}</span>
          </button>
          {path && (
            <div className="hint ellipsis" title={path}>
              {path}
            </div>
          )}
          <div className="hint">{t("import.fileHint")}</div>
        </div>
        <div className="field">
          <label htmlFor="ip">{t("import.masterPassword")}</label>
          <PasswordField id="ip" value={password} onChange={setPassword} />
        </div>
        <KeyFileField value={keyFile} onChange={setKeyFile} />
        {errorLine}
      </form>
    );
  } else {
    const useText = inspection.formatChangesOnSave
      ? `${t("import.useText")} ${t("import.formatChanges", { format: inspection.savesAs })}`
      : t("import.useText");
    const stats: [number, TextKey][] = [
      [count, "import.statEntries"],
      [inspection.groups, "import.statGroups"],
      [inspection.entriesWithTotp, "import.statTotp"],
      [inspection.attachments, "import.statAttachments"],
    ];
    body = (
      <div className="import-step2">
        <div className="banner info with-icon">
          <Icon name="check" />
          <span>
            <Rich pieces={t.rich("import.unlocked", { name: <b>{fileName(path)}</b> })} />
            {` · ${inspection.format} · ${inspection.cipher} · ${inspection.kdf}`}
          </span>
        </div>
        <div className="stats">
          {stats.map(([n, key]) => (
            <div className="stat" key={key}>
              <b>{n}</b>
              <span>{t(key)}</span>
            </div>
          ))}
        </div>
        <div className="import-how">{t("import.how")}</div>
        <ImportModeChoice value="open" chosen={mode} onChoose={choose} title={t("import.useTitle")} tag={t("import.recommended")} text={useText} />
        <ImportModeChoice value="copy" chosen={mode} onChoose={choose} title={t("import.copyTitle")} text={t("import.copyText")} />
        {mode === "copy" && (
          <div className="copy-options">
            <button type="button" className={dest ? "keyfile chosen" : "keyfile"} title={dest ?? undefined} onClick={chooseDest}>
              <Icon name="file" />
              <span className="ellipsis">{dest ? fileName(dest) : t("import.chooseDest")}</span>
            </button>
            <div>
              <NewMasterPassword onChange={setNewPassword} />
            </div>
          </div>
        )}
        {openVault && (
          <ImportModeChoice
            value="merge"
            chosen={mode}
            onChoose={choose}
            title={t("import.mergeTitle", { name: openVault })}
            text={t("import.mergeText")}
          />
        )}
        {errorLine}
      </div>
    );
  }

  const step = inspection ? 2 : 1;
  return (
    <Modal
      wide
      title={t("import.title")}
      onClose={onClose}
      footer={
        <>
          <div className="steps grow">
            <span className={step === 1 ? "on" : undefined}>{t("import.step1")}</span>
            <span aria-hidden="true">›</span>
            <span className={step === 2 ? "on" : undefined}>{t("import.step2")}</span>
          </div>
          {step === 1 ? (
            <button type="submit" form={formId} className="btn primary" disabled={!path || (password === "" && !keyFile) || busy}>
              <BusyLabel busy={busy} text={t("unlock.submit")} />
            </button>
          ) : (
            <>
              <button type="button" className="btn" onClick={back} disabled={busy}>
                {t("import.back")}
              </button>
              <button type="button" className="btn primary" disabled={!ready || busy} onClick={take}>
                <BusyLabel busy={busy} text={mode === "open" ? t("import.openVault") : t.n("import.importN", count)} />
              </button>
            </>
          )}
        </>
      }
    >
      {body}
    </Modal>
  );
}
