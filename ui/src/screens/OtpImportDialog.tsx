// Import of two-factor accounts from QR codes: every scanned code adds to the application's pending
// list; the user picks a destination per account and one import applies all choices.
import { useEffect, useRef, useState } from "react";
import { errorText, backendClient } from "../backend/client";
import type { EntrySummary, OtpCandidate, OtpChoice } from "../backend/types";
import { Icon } from "../components/Icon";
import { Modal } from "../components/Modal";
import { useToast } from "../components/Toast";
import { useTranslate } from "../i18n/LanguageProvider";
import { QrScanner } from "./QrScanner";
import "../styles/ui-entry.css";

export interface OtpImportDialogProps {
  onClose: () => void;
  onDone: () => void;
}

/** "skip" for an unsupported or already present account, else the suggested entry, else "new". */
export function defaultOtpTarget(item: OtpCandidate): string {
  if (!item.supported || item.already) return "skip";
  return item.suggested ?? "new";
}

/** Choices for a new list: a key keeps the destination already chosen, a new key gets its default. */
export function rebuildChoices(items: OtpCandidate[], before: Record<number, string>): Record<number, string> {
  const next: Record<number, string> = {};
  for (const item of items) next[item.key] = Object.prototype.hasOwnProperty.call(before, item.key) ? before[item.key] : defaultOtpTarget(item);
  return next;
}

function candidateLabel(lead: string, entry: EntrySummary): string {
  return `${lead} ${entry.title}${entry.username ? ` (${entry.username})` : ""}`;
}

export function OtpImportDialog({ onClose, onDone }: OtpImportDialogProps) {
  const t = useTranslate();
  const toast = useToast();
  const [items, setItems] = useState<OtpCandidate[]>([]);
  const [choices, setChoices] = useState<Record<number, string>>({});
  const [status, setStatus] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);
  const queue = useRef<Promise<void>>(Promise.resolve());

  const takeItems = (list: OtpCandidate[]) => {
    setItems(list);
    setChoices((before) => rebuildChoices(list, before));
  };

  useEffect(() => {
    alive.current = true;
    backendClient.otpPending().then(
      (list) => alive.current && takeItems(list),
      () => {},
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const scanOne = async (text: string) => {
    try {
      const reply = await backendClient.otpScan(text);
      if (!alive.current) return;
      takeItems(reply.items);
      const what = t.n("otp.newAccounts", reply.added);
      setStatus(reply.batch ? t("otp.qrBatchRead", { i: reply.batch[0], n: reply.batch[1], what }) : t("otp.qrRead", { what }));
    } catch (err) {
      if (alive.current) toast(errorText(err), true);
    }
  };

  // Texts are scanned one after the other, also when the scanner's roads overlap.
  const onText = (texts: string[]) => {
    const run = queue.current.then(async () => {
      for (const text of texts) await scanOne(text);
    });
    queue.current = run;
    return run;
  };

  const target = (item: OtpCandidate) => choices[item.key] ?? "skip";
  const count = items.filter((item) => target(item) !== "skip").length;

  const cancel = () => {
    backendClient.otpClear().catch(() => {});
    onClose();
  };

  const runImport = async () => {
    setBusy(true);
    const list: OtpChoice[] = items.map((item) => ({ key: item.key, target: target(item) }));
    try {
      const report = await backendClient.otpApply(list);
      if (!alive.current) return;
      const parts: string[] = [];
      if (report.linked > 0) parts.push(t.n("otp.linked", report.linked));
      if (report.created > 0) parts.push(t.n("otp.created", report.created));
      toast(parts.length > 0 ? t("otp.imported", { list: parts.join(", ") }) : t("otp.nothing"));
      onDone();
      onClose();
    } catch (err) {
      if (!alive.current) return;
      toast(errorText(err), true);
      setBusy(false);
    }
  };

  const footer = (
    <>
      <button type="button" className="btn" onClick={cancel}>
        {t("common.cancel")}
      </button>
      <button type="button" className="btn primary" disabled={count === 0 || busy} onClick={() => void runImport()}>
        {busy && <span className="spin" />}
        {t("otp.import")} {count > 0 ? count : ""}
      </button>
    </>
  );

  return (
    <Modal title={t("otp.title")} onClose={cancel} footer={footer} wide>
      <ol className="steps">
        <li>
          {t.rich("otp.step1", {
            menu: <b key="m">⋮</b>,
            transfer: <b key="t">{t("otp.step1Transfer")}</b>,
            export: <b key="e">{t("otp.step1Export")}</b>,
          })}
        </li>
        <li>{t("otp.step2")}</li>
        <li>{t.rich("otp.step3", { import: <b key="i">{t("otp.import")}</b> })}</li>
      </ol>
      <QrScanner onText={onText} />
      {status && (
        <div className="qr-status" role="status">
          <Icon name="check" size={14} /> {status}
        </div>
      )}
      {items.length > 0 && (
        <ul className="otp-list" aria-label={t("otp.listLabel")}>
          {items.map((item) => (
            <li key={item.key}>
              <div className="grow">
                <b>{item.issuer || item.name}</b>
                <div className="small muted">{item.issuer ? item.name : t("otp.noIssuer")}</div>
              </div>
              {item.supported ? (
                <div className="input otp-target">
                  <select
                    aria-label={t("otp.target", { name: item.issuer || item.name })}
                    value={target(item)}
                    onChange={(e) => {
                      const value = e.target.value;
                      setChoices((before) => ({ ...before, [item.key]: value }));
                    }}
                  >
                    {item.candidates.map((entry) => (
                      <option key={entry.id} value={entry.id}>
                        {candidateLabel(t(item.already && item.suggested === entry.id ? "otp.alreadyLinked" : "otp.linkTo"), entry)}
                      </option>
                    ))}
                    <option value="new">{t("otp.createNew")}</option>
                    <option value="skip">{t(item.already ? "otp.alreadySkip" : "otp.skip")}</option>
                  </select>
                </div>
              ) : (
                <span className="otp-unsupported">{t("otp.unsupported")}</span>
              )}
            </li>
          ))}
        </ul>
      )}
      <div className="hint">{t("otp.hint")}</div>
    </Modal>
  );
}
