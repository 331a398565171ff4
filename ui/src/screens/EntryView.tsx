// One entry in the workspace's detail pane. Secrets are never part of the detail: they are fetched
// on demand, shown for at most 30 seconds, and copied by the application itself.
import { useEffect, useState, type CSSProperties, type ReactNode } from "react";
import {
  confirmDialog,
  errorText,
  externalAddress,
  filePickers,
  openExternalUrl,
  backendClient,
} from "../backend/client";
import { customField } from "../backend/fields";
import { useFreshReply } from "../backend/useFreshReply";
import type { EntryDetail, HistoryVersion, TotpCode } from "../backend/types";
import { shortcutLabel } from "../config";
import { Avatar } from "../components/Avatar";
import { Icon } from "../components/Icon";
import { Modal } from "../components/Modal";
import { StrengthMeter, isWeakStrength } from "../components/StrengthMeter";
import { useToast } from "../components/Toast";
import { relativeTime } from "../components/relativeTime";
import { languageTag, type Language } from "../i18n/i18n";
import { useTranslate } from "../i18n/LanguageProvider";
import { parseRecoveryCodes, recoveryFieldName } from "../backend/recovery";
import "../styles/ui-entry.css";

export const REVEAL_MS = 30_000;
export const TOTP_REFRESH_MS = 1000;
const BULLETS_PASSWORD = "•".repeat(16);
const BULLETS_FIELD = "•".repeat(8);
const recoveryField = customField(recoveryFieldName);

export interface EntryViewProps {
  id: string;
  version: number;
  onEdit: () => void;
  onChanged: (removed?: boolean) => void;
}

/** Bytes as B, KB or MB, the last two with exactly one decimal in the interface's language. */
export function formatSize(bytes: number, language?: Language): string {
  if (bytes < 1024) return `${bytes} B`;
  const one = new Intl.NumberFormat(languageTag(language), { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  if (bytes < 1_048_576) return `${one.format(bytes / 1024)} KB`;
  return `${one.format(bytes / 1_048_576)} MB`;
}

/** A six-digit code is shown in two groups of three; any other code as it is. */
export function formatTotp(code: string): string {
  return /^\d{6}$/.test(code) ? `${code.slice(0, 3)} ${code.slice(3)}` : code;
}

export interface RecoveryCodesProps {
  value?: string | null;
  onToggle: () => void;
  onCopy: (index: number) => void;
  onMark: (index: number, used: boolean) => void;
}

export function RecoveryCodes({ value, onToggle, onCopy, onMark }: RecoveryCodesProps) {
  const t = useTranslate();
  const codes = value == null ? null : parseRecoveryCodes(value);
  return (
    <section className="box recovery" aria-label={t("editor.recovery")}>
      <div className="recovery-head">
        <span className="k">
          {t("editor.recovery")}
          {codes && ` · ${t("view.recoveryLeft", { left: codes.filter((c) => !c.used).length, n: codes.length })}`}
        </span>
        <button type="button" className="btn link" onClick={onToggle}>
          <Icon name={codes ? "eyeoff" : "eye"} size={14} /> {t(codes ? "view.hide" : "view.show")}
        </button>
      </div>
      {codes && (
        <ul className="recovery-list">
          {codes.map((c, i) => (
            <li key={i} className={c.used ? "used" : undefined}>
              <code>{c.code}</code>
              <button type="button" className="ib ghost" aria-label={t("view.copyCode", { n: i + 1 })} title={t("view.copy")} onClick={() => onCopy(i)}>
                <Icon name="copy" size={14} />
              </button>
              <button
                type="button"
                className="ib ghost"
                aria-label={t(c.used ? "view.markCodeUnused" : "view.markCodeUsed", { n: i + 1 })}
                title={t(c.used ? "view.markUnused" : "view.markUsed")}
                onClick={() => onMark(i, !c.used)}
              >
                <Icon name={c.used ? "refresh" : "check"} size={14} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function IconButton({ label, title, icon, onClick }: { label: string; title?: string; icon: string; onClick: () => void }) {
  return (
    <button type="button" className="ib" aria-label={label} title={title ?? label} onClick={onClick}>
      <Icon name={icon} size={16} />
    </button>
  );
}

function FieldRow({ label, children, buttons }: { label: string; children: ReactNode; buttons?: ReactNode }) {
  return (
    <div className="frow">
      <div className="v">
        <div className="k">{label}</div>
        {children}
      </div>
      {buttons}
    </div>
  );
}

export function EntryView({ id, version, onEdit, onChanged }: EntryViewProps) {
  const t = useTranslate();
  const toast = useToast();
  // The detail with the id it was asked for: until the new entry's reply arrives, the one shown
  // before stays, but no action reaches it.
  const [loaded, setLoaded] = useState<{ id: string; detail: EntryDetail } | null>(null);
  const [revealed, setRevealed] = useState<Record<string, string>>({});
  const [code, setCode] = useState<TotpCode | null>(null);
  const [history, setHistory] = useState<HistoryVersion[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const loading = useFreshReply(id, version);
  const forEntry = useFreshReply(id);

  useEffect(() => {
    setHistory(null);
  }, [id]);

  useEffect(() => {
    setRevealed({});
    setError(null);
    loading.read(
      () => backendClient.entry(id),
      (detail) => setLoaded({ id, detail }),
      (err) => setError(errorText(err)),
    );
  }, [id, version, loading]);

  const detail = loaded?.detail ?? null;
  const ready = loaded !== null && loaded.id === id;
  const totpOn = ready && loaded.detail.summary.hasTotp;
  const ticking = useFreshReply(id, totpOn);

  useEffect(() => {
    setCode(null);
    if (!totpOn) return;
    const tick = () => ticking.read(() => backendClient.totp(id), setCode);
    tick();
    const timer = setInterval(tick, TOTP_REFRESH_MS);
    return () => clearInterval(timer);
  }, [id, totpOn, ticking]);

  useEffect(() => {
    if (Object.keys(revealed).length === 0) return;
    const timer = setTimeout(() => setRevealed({}), REVEAL_MS);
    return () => clearTimeout(timer);
  }, [revealed]);

  /**
   * Reads for the entry shown now (a reveal, a copy, the history): the answer, success or failure,
   * is dropped when the user has moved to another entry meanwhile.
   */
  function readEntry<T>(run: (entry: string) => Promise<T>, done: (value: T) => void, failed = (err: unknown) => toast(errorText(err), true)) {
    if (!ready) return;
    const entry = id;
    forEntry.read(() => run(entry), done, failed);
  }

  /**
   * Changes the entry shown now; the outcome is always reported, since the vault did change.
   * `shown` tells whether the entry is still the one on screen.
   */
  function changeEntry<T>(run: (entry: string) => Promise<T>, done: (value: T, entry: string, shown: () => boolean) => void) {
    if (!ready) return;
    const entry = id;
    const shown = forEntry.stamp();
    run(entry).then(
      (value) => done(value, entry, shown),
      (err) => toast(errorText(err), true),
    );
  }

  const toggle = (field: string) => {
    if (field in revealed) {
      setRevealed(({ [field]: _dropped, ...rest }) => rest);
      return;
    }
    readEntry(
      (entry) => backendClient.reveal(entry, field),
      (value) => setRevealed((r) => ({ ...r, [field]: value })),
    );
  };

  const copy = (field: string, label: string) =>
    readEntry(
      (entry) => backendClient.copy(entry, field),
      (secs) => toast(t("view.copied", { label, secs })),
    );

  const mark = (index: number, used: boolean) =>
    changeEntry(
      (entry) => backendClient.recoveryMark(entry, index, used),
      (_none, entry, shown) => {
        if (!shown()) return;
        readEntry(
          () => backendClient.reveal(entry, recoveryField),
          (value) => {
            setRevealed((r) => ({ ...r, [recoveryField]: value }));
            forEntry.read(
              () => backendClient.entry(entry),
              (fresh) => setLoaded({ id: entry, detail: fresh }),
            );
            toast(t(used ? "view.codeMarkedUsed" : "view.codeMarkedUnused"));
          },
        );
      },
    );

  const addAttachment = async () => {
    if (!ready) return;
    const path = await filePickers.anyFile();
    if (!path) return;
    changeEntry(
      (entry) => backendClient.addAttachment(entry, path),
      (name) => {
        toast(t("view.attachmentAdded", { name }));
        onChanged();
      },
    );
  };

  const exportAttachment = async (name: string) => {
    if (!ready) return;
    const path = await filePickers.saveAs(name);
    if (!path) return;
    changeEntry(
      (entry) => backendClient.exportAttachment(entry, name, path),
      () => toast(t("view.exported", { name })),
    );
  };

  const removeAttachment = async (name: string) => {
    if (!ready) return;
    const yes = await confirmDialog(t("view.removeAttachmentConfirm", { name }), t("view.removeAttachmentTitle"), t("common.remove"));
    if (!yes) return;
    changeEntry(
      (entry) => backendClient.removeAttachment(entry, name),
      () => {
        toast(t("view.attachmentRemoved"));
        onChanged();
      },
    );
  };

  const remove = async () => {
    if (!ready || !detail) return;
    if (detail.summary.inRecycleBin) {
      const yes = await confirmDialog(t("view.deleteConfirm", { name: detail.summary.title }), t("view.deleteTitle"), t("common.delete"));
      if (!yes) return;
    }
    changeEntry(
      (entry) => backendClient.deleteEntry(entry),
      (result, _entry, shown) => {
        toast(t(result === "recycled" ? "view.recycled" : "view.deleted"));
        // Once the user has picked another entry, the workspace only reloads and keeps that choice.
        onChanged(shown());
      },
    );
  };

  const openHistory = () =>
    readEntry(
      (entry) => backendClient.history(entry),
      (list) => setHistory(list),
      () => {},
    );

  const restore = (index: number) =>
    changeEntry(
      (entry) => backendClient.restoreEntry(entry, index),
      () => {
        toast(t("view.restored"));
        setHistory(null);
        onChanged();
      },
    );

  if (error !== null) return <div className="placeholder error">{error}</div>;
  if (!detail) {
    return (
      <div className="placeholder">
        <span className="spin" />
      </div>
    );
  }

  // Revealed values show only with their own entry's detail: moving away masks them in the same draw.
  const secrets = ready ? revealed : {};
  const s = detail.summary;
  const custom = detail.customFields.filter((f) => f.key !== recoveryFieldName);
  const hasRecovery = detail.customFields.some((f) => f.key === recoveryFieldName);
  const noFields = !s.username && !detail.hasPassword && !s.url && !code && detail.customFields.length === 0;
  const period = code?.period || 30;
  const link = s.url ? externalAddress(s.url) : null;

  return (
    <div className="entry-view">
      <div className="top">
        <Avatar title={s.title} large />
        <div className="top-text">
          <h2>{s.title || t("common.untitled")}</h2>
          <div className="muted small">
            {s.groupPath.length > 0 ? s.groupPath.join(" / ") : t("view.root")}
            {s.modified && ` · ${t("view.modified", { ago: relativeTime(s.modified) })}`}
          </div>
        </div>
        <button type="button" className="btn" onClick={onEdit}>
          <Icon name="edit" /> {t("view.edit")}
        </button>
        {s.url && (
          <button type="button" className="btn primary" onClick={() => void openExternalUrl(s.url)}>
            <Icon name="ext" /> {t("view.openSite")}
          </button>
        )}
      </div>

      {s.inRecycleBin && (
        <div className="banner">
          <Icon name="trash" /> {t("view.inBin")}
        </div>
      )}

      <div className="card">
        {s.username && (
          <FieldRow
            label={t("editor.username")}
            buttons={
              <IconButton
                label={t("view.copyUsername")}
                title={`${t("view.copyUsername")} (${shortcutLabel("B")})`}
                icon="copy"
                onClick={() => copy("username", t("editor.username"))}
              />
            }
          >
            <div className="val">{s.username}</div>
          </FieldRow>
        )}
        {detail.hasPassword && (
          <FieldRow
            label={t("editor.password")}
            buttons={
              <>
                <IconButton
                  label={t("password" in secrets ? "password.hide" : "password.show")}
                  icon={"password" in secrets ? "eyeoff" : "eye"}
                  onClick={() => toggle("password")}
                />
                <IconButton
                  label={t("view.copyPassword")}
                  title={`${t("view.copyPassword")} (${shortcutLabel("C")})`}
                  icon="copy"
                  onClick={() => copy("password", t("editor.password"))}
                />
              </>
            }
          >
            <div className="val pw" data-testid="password">
              {secrets.password ?? BULLETS_PASSWORD}
            </div>
            <StrengthMeter bits={detail.passwordBits} strength={detail.passwordStrength} />
          </FieldRow>
        )}
        {code && (
          <FieldRow
            label={t("view.totp")}
            buttons={<IconButton label={t("view.copyTotp")} icon="copy" onClick={() => copy("totp", t("view.totpLabel"))} />}
          >
            <div className="totp-line">
              <span className="totp">{formatTotp(code.code)}</span>
              <span
                className="ring"
                style={{ "--p": code.remaining / period } as CSSProperties}
                title={t("view.expiresIn", { n: code.remaining })}
                aria-hidden="true"
              >
                <span>{code.remaining}</span>
              </span>
              <span className="sr">{t("view.expiresIn", { n: code.remaining })}</span>
            </div>
          </FieldRow>
        )}
        {s.url && (
          <FieldRow label={t("editor.url")} buttons={<IconButton label={t("view.copyUrl")} icon="copy" onClick={() => copy("url", t("editor.url"))} />}>
            <a
              className="val link"
              href={link ?? undefined}
              onClick={(e) => {
                e.preventDefault();
                void openExternalUrl(s.url);
              }}
            >
              {s.url}
            </a>
          </FieldRow>
        )}
        {custom.map((f) => {
          // Addressed as a custom field, so that a key like "password" never reaches the entry's own.
          const field = customField(f.key);
          return (
            <FieldRow
              key={f.key}
              label={f.key}
              buttons={
                <>
                  {f.protected && (
                    <IconButton label={t("view.showField", { name: f.key })} icon={field in secrets ? "eyeoff" : "eye"} onClick={() => toggle(field)} />
                  )}
                  <IconButton label={t("view.copyField", { name: f.key })} icon="copy" onClick={() => copy(field, f.key)} />
                </>
              }
            >
              {f.protected ? <div className="val pw">{secrets[field] ?? BULLETS_FIELD}</div> : <div className="val">{f.value ?? ""}</div>}
            </FieldRow>
          );
        })}
        {noFields && (
          <div className="frow">
            <span className="muted">{t("view.noFields")}</span>
          </div>
        )}
      </div>

      {hasRecovery && (
        <RecoveryCodes
          value={secrets[recoveryField] ?? null}
          onToggle={() => toggle(recoveryField)}
          onCopy={(i) => copy(`recovery:${i}`, t("view.recoveryCode"))}
          onMark={mark}
        />
      )}

      {detail.hasPassword && isWeakStrength(detail.passwordStrength) && (
        <div className="banner">
          <Icon name="shield" />
          {/* One piece of text in the banner's row, so that the sentence runs on around the bold word. */}
          <span>{t.rich("view.weak", { edit: <b key="edit">{t("view.edit")}</b> })}</span>
        </div>
      )}

      <div className="grid2">
        <div className="box">
          <div className="k">{t("editor.notes")}</div>
          {detail.notes ? <div className="notes">{detail.notes}</div> : <div className="muted">—</div>}
        </div>
        <div className="box">
          <div className="k">{t("view.tagsAttachments")}</div>
          {s.tags.length > 0 && (
            <div className="row-gap tags">
              {s.tags.map((tag) => (
                <span key={tag} className="chip">
                  {tag}
                </span>
              ))}
            </div>
          )}
          {detail.attachments.map((a) => (
            <div key={a.name} className="attachment">
              <Icon name="paperclip" size={14} />
              <span className="grow">
                {a.name} · {formatSize(a.size, t.lang)}
              </span>
              <button type="button" className="ib ghost" aria-label={t("view.exportNamed", { name: a.name })} title={t("view.export")} onClick={() => void exportAttachment(a.name)}>
                <Icon name="import" size={14} />
              </button>
              <button type="button" className="ib ghost" aria-label={t("view.removeNamed", { name: a.name })} title={t("common.remove")} onClick={() => void removeAttachment(a.name)}>
                <Icon name="x" size={14} />
              </button>
            </div>
          ))}
          {s.tags.length === 0 && detail.attachments.length === 0 && <div className="muted">—</div>}
          {!s.inRecycleBin && (
            <button type="button" className="btn link" onClick={() => void addAttachment()}>
              <Icon name="paperclip" size={14} /> {t("view.addAttachment")}
            </button>
          )}
        </div>
      </div>

      <div className="foot">
        <button type="button" className="btn link" disabled={detail.historyCount === 0} onClick={openHistory}>
          <Icon name="history" /> {t.n("view.history", detail.historyCount)}
        </button>
        <div className="grow" />
        <button type="button" className="btn danger" onClick={() => void remove()}>
          <Icon name="trash" /> {t(s.inRecycleBin ? "view.deleteForever" : "common.delete")}
        </button>
      </div>

      {history && (
        <Modal title={t("view.historyOf", { name: s.title })} onClose={() => setHistory(null)}>
          {/* The application lists the versions newest first; a restore names the reply's index. */}
          <ul className="hist">
            {history.map((v, index) => (
              <li key={index}>
                <div className="grow">
                  <b>{v.title}</b> · {v.username || "—"}
                  <br />
                  <span className="muted small">{v.modified ? new Date(v.modified).toLocaleString(languageTag(t.lang)) : t("view.noDate")}</span>
                </div>
                <button type="button" className="btn" onClick={() => restore(index)}>
                  {t("view.restore")}
                </button>
              </li>
            ))}
          </ul>
        </Modal>
      )}
    </div>
  );
}
