// The modal form for a new or an existing entry. The recovery codes, a protected custom field in the
// vault, are edited in a text area of their own and put back among the custom fields on save.
import { useEffect, useRef, useState, type InputHTMLAttributes, type ReactNode } from "react";
import { errorText, backendClient } from "../backend/client";
import type { EntryInputDto, FieldInputDto, GroupNode } from "../backend/types";
import { Icon } from "../components/Icon";
import { Modal } from "../components/Modal";
import { PasswordField } from "../components/PasswordField";
import { StrengthMeter } from "../components/StrengthMeter";
import { useToast } from "../components/Toast";
import { usePasswordStrength } from "../components/usePasswordStrength";
import { translate, type TextKey } from "../i18n/i18n";
import { useTranslate } from "../i18n/LanguageProvider";
import { GeneratorPanel } from "./GeneratorPanel";
import { QrScanner } from "./QrScanner";
import { recoveryFieldName } from "../backend/recovery";
import "../styles/ui-entry.css";

export interface EntryEditorProps {
  id?: string | null;
  groupId: string;
  tree: GroupNode;
  initialPassword?: string;
  onClose: () => void;
  onSaved: (id: string) => void;
}

export const emptyEntryForm: EntryInputDto = {
  title: "",
  username: "",
  password: "",
  url: "",
  notes: "",
  tags: [],
  otp: null,
  customFields: [],
};

export interface GroupOption {
  id: string;
  label: string;
}

const INDENT = "\u00a0".repeat(3);

/** The group choices, depth first from the root; the recycle bin and all below it are left out. */
export function groupOptions(tree: GroupNode, tr: (key: TextKey, params?: Record<string, unknown>) => string = translate): GroupOption[] {
  const options: GroupOption[] = [{ id: tree.id, label: tr("editor.root", { name: tree.name }) }];
  const walk = (node: GroupNode, depth: number) => {
    for (const child of node.children) {
      if (child.isRecycleBin) continue;
      options.push({ id: child.id, label: INDENT.repeat(depth) + child.name });
      walk(child, depth + 1);
    }
  };
  walk(tree, 1);
  return options;
}

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
const BASE32 = /^[A-Z2-7]+=*$/;

/**
 * The `otp` to send for the typed 2FA text: null when blank, an otpauth address as typed, or a
 * Base32 secret wrapped in a six-digit, 30-second address labelled with the title.
 */
export function normaliseOtp(text: string, title: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (/^otpauth:\/\//i.test(trimmed)) return trimmed;
  const secret = trimmed.replace(/[\s-]/g, "").toUpperCase();
  if (!BASE32.test(secret)) throw new Error(translate("editor.otpInvalid"));
  const label = title === "" ? "Quillmar" : encodeURIComponent(title.replace(LONE_SURROGATE, "\ufffd"));
  return `otpauth://totp/${label}?secret=${secret}&digits=6&period=30`;
}

/** The tags text split at commas, each piece trimmed, empty pieces dropped. */
export function splitTags(text: string): string[] {
  return text
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}

function TextField({ id, label, ...input }: { id: string; label: ReactNode } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <div className="input">
        <input id={id} {...input} />
      </div>
    </div>
  );
}

export function EntryEditor({ id, groupId, tree, initialPassword, onClose, onSaved }: EntryEditorProps) {
  const t = useTranslate();
  const toast = useToast();
  const existing = !!id;
  const [form, setForm] = useState<EntryInputDto | null>(existing ? null : { ...emptyEntryForm, password: initialPassword ?? "" });
  const [group, setGroup] = useState(groupId);
  const [tagsText, setTagsText] = useState("");
  const [otpText, setOtpText] = useState("");
  const [recoveryText, setRecoveryText] = useState("");
  const [qrShown, setQrShown] = useState(false);
  const [qrMessage, setQrMessage] = useState<string | null>(null);
  const [generatorShown, setGeneratorShown] = useState(!existing && !initialPassword);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const alive = useRef(true);
  // Where the focus goes once the custom fields have changed: a row's name, or the add button.
  const fieldNames = useRef<(HTMLInputElement | null)[]>([]);
  const addFieldButton = useRef<HTMLButtonElement>(null);
  const focusAfterFields = useRef<number | "add" | null>(null);

  useEffect(() => {
    alive.current = true;
    if (id) {
      backendClient.forEdit(id).then(
        (reply) => {
          if (!alive.current) return;
          const recovery = reply.customFields.find((f) => f.key === recoveryFieldName);
          setRecoveryText(recovery ? recovery.value : "");
          setForm({ ...reply, customFields: reply.customFields.filter((f) => f.key !== recoveryFieldName) });
          setTagsText(reply.tags.join(", "));
          setOtpText(reply.otp ?? "");
        },
        (err) => alive.current && setError(errorText(err)),
      );
    }
    return () => {
      alive.current = false;
    };
  }, [id]);

  const strength = usePasswordStrength(form?.password ?? "");

  const fieldCount = form?.customFields.length ?? 0;
  useEffect(() => {
    const target = focusAfterFields.current;
    focusAfterFields.current = null;
    if (target === null) return;
    (target === "add" ? addFieldButton.current : fieldNames.current[target])?.focus();
  }, [fieldCount]);

  const set = <K extends keyof EntryInputDto>(key: K, value: EntryInputDto[K]) => setForm((f) => (f ? { ...f, [key]: value } : f));
  const setField = (index: number, change: Partial<FieldInputDto>) =>
    setForm((f) => (f ? { ...f, customFields: f.customFields.map((c, i) => (i === index ? { ...c, ...change } : c)) } : f));

  const onQrText = (texts: string[]) => {
    const address = texts.find((text) => /^otpauth:\/\/totp\//i.test(text));
    if (address !== undefined) {
      setOtpText(address);
      setQrShown(false);
      toast(t("editor.otpRead"));
    } else if (texts.some((text) => /^otpauth-migration:/i.test(text))) {
      setQrMessage(t("editor.scanMigration"));
    } else {
      setQrMessage(t("editor.scanNotTotp"));
    }
  };

  const save = async () => {
    if (!form) return;
    setSaving(true);
    setError(null);
    try {
      const recovery = recoveryText.trim();
      const input: EntryInputDto = {
        ...form,
        tags: splitTags(tagsText),
        otp: normaliseOtp(otpText, form.title),
        customFields: recovery ? [...form.customFields, { key: recoveryFieldName, value: recovery, protected: true }] : form.customFields,
      };
      const saved = await backendClient.saveEntry(id ?? null, group, input);
      if (!alive.current) return;
      toast(t(existing ? "editor.saved" : "editor.created"));
      onSaved(saved);
    } catch (err) {
      if (!alive.current) return;
      setError(errorText(err));
      setSaving(false);
    }
  };

  const title = existing ? t("editor.editTitle", { name: form?.title ? form.title : t("editor.entry") }) : t("editor.newTitle");
  const footer = (
    <>
      <div className="hint grow">{existing ? t("editor.historyHint") : ""}</div>
      <button type="button" className="btn" onClick={onClose}>
        {t("common.cancel")}
      </button>
      <button type="button" className="btn primary" disabled={!form || saving || form.title.trim() === ""} onClick={() => void save()}>
        {saving && <span className="spin" />}
        {t("common.save")}
      </button>
    </>
  );

  if (!form) {
    // Nothing to draw until the entry's form arrives; a failure to fetch it is shown alone.
    if (error === null) return null;
    return (
      <Modal title={title} onClose={onClose} footer={footer} wide>
        <div className="error" role="alert">
          {error}
        </div>
      </Modal>
    );
  }

  return (
    <Modal title={title} onClose={onClose} footer={footer} wide>
      <form className="editor" onSubmit={(e) => e.preventDefault()}>
        <div className="two">
          <TextField id="e-title" label={t("editor.title")} value={form.title} autoFocus onChange={(e) => set("title", e.target.value)} />
          <div className="field">
            <label htmlFor="e-group">{t("editor.group")}</label>
            <div className="input">
              <select id="e-group" value={group} onChange={(e) => setGroup(e.target.value)}>
                {groupOptions(tree, t).map((o) => (
                  <option key={o.id} value={o.id}>
                    {o.label}
                  </option>
                ))}
              </select>
            </div>
          </div>
        </div>
        <div className="two">
          <TextField id="e-user" label={t("editor.username")} value={form.username} autoComplete="off" onChange={(e) => set("username", e.target.value)} />
          <TextField id="e-url" label={t("editor.url")} value={form.url} placeholder="https://" onChange={(e) => set("url", e.target.value)} />
        </div>
        <div className="field">
          <div className="label-line">
            <label htmlFor="e-pw">{t("editor.password")}</label>
            <button type="button" className="btn link" onClick={() => setGeneratorShown((shown) => !shown)}>
              <Icon name="dice" size={14} /> {t(generatorShown ? "editor.closeGenerator" : "editor.generate")}
            </button>
          </div>
          <PasswordField id="e-pw" value={form.password} onChange={(value) => set("password", value)} />
          {strength && <StrengthMeter bits={strength[0]} strength={strength[1]} />}
          {generatorShown && (
            <GeneratorPanel
              onUse={(value) => {
                set("password", value);
                setGeneratorShown(false);
              }}
            />
          )}
        </div>
        <div className="two">
          <div className="field">
            <label htmlFor="e-otp">2FA (TOTP)</label>
            <div className="input">
              <input
                id="e-otp"
                value={otpText}
                placeholder={t("editor.otpPlaceholder")}
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => setOtpText(e.target.value)}
              />
              <button
                type="button"
                className="ib"
                aria-label={t("editor.scanQrAria")}
                title={t("editor.scanQr")}
                onClick={() => {
                  setQrMessage(null);
                  setQrShown((shown) => !shown);
                }}
              >
                <Icon name="qr" />
              </button>
            </div>
          </div>
          <TextField
            id="e-tags"
            label={
              <>
                {t("editor.tags")} <span className="hint">{t("editor.tagsHint")}</span>
              </>
            }
            value={tagsText}
            onChange={(e) => setTagsText(e.target.value)}
          />
        </div>
        {qrShown && (
          <div className="box qr-box">
            <div>{t("editor.scanHint")}</div>
            <QrScanner onText={onQrText} />
            {qrMessage && (
              <div className="error" role="alert">
                {qrMessage}
              </div>
            )}
          </div>
        )}
        <div className="field">
          <label htmlFor="e-recovery">
            {t("editor.recovery")} <span className="hint">{t("editor.recoveryHint")}</span>
          </label>
          <textarea
            id="e-recovery"
            className="input mono"
            spellCheck={false}
            placeholder={t("editor.recoveryPlaceholder")}
            value={recoveryText}
            onChange={(e) => setRecoveryText(e.target.value)}
          />
        </div>
        <div className="field">
          <label htmlFor="e-notes">{t("editor.notes")}</label>
          <textarea id="e-notes" className="input" value={form.notes} onChange={(e) => set("notes", e.target.value)} />
        </div>
        <div className="field">
          <span className="field-label">{t("editor.customFields")}</span>
          {form.customFields.map((f, i) => (
            <div key={i} className="custom-field">
              <div className="input name">
                <input
                  ref={(el) => {
                    fieldNames.current[i] = el;
                  }}
                  aria-label={t("editor.fieldName")}
                  placeholder={t("editor.fieldNamePlaceholder")}
                  value={f.key}
                  onChange={(e) => setField(i, { key: e.target.value })}
                />
              </div>
              <div className="input grow">
                <input
                  type={f.protected ? "password" : "text"}
                  aria-label={t("editor.fieldValue")}
                  placeholder={t("editor.fieldValuePlaceholder")}
                  value={f.value}
                  autoComplete="off"
                  onChange={(e) => setField(i, { value: e.target.value })}
                />
              </div>
              <label className="check" title={t("editor.protectedHint")}>
                <input type="checkbox" checked={f.protected} onChange={(e) => setField(i, { protected: e.target.checked })} />
                {t("editor.protected")}
              </label>
              <button
                type="button"
                className="ib ghost"
                aria-label={t("editor.removeField")}
                onClick={() => {
                  // The focus moves on to the row that takes this one's place, else to the add button.
                  focusAfterFields.current = i < form.customFields.length - 1 ? i : "add";
                  set("customFields", form.customFields.filter((_, j) => j !== i));
                }}
              >
                <Icon name="x" />
              </button>
            </div>
          ))}
          <button
            ref={addFieldButton}
            type="button"
            className="btn link add-field"
            onClick={() => {
              focusAfterFields.current = form.customFields.length;
              set("customFields", [...form.customFields, { key: "", value: "", protected: false }]);
            }}
          >
            <Icon name="plus" size={14} /> {t("editor.addField")}
          </button>
        </div>
        {error && (
          <div className="error" role="alert">
            {error}
          </div>
        )}
      </form>
    </Modal>
  );
}
