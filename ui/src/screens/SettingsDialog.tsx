import { useEffect, useRef, useState } from "react";
import { confirmDialog, errorText, filePickers, backendClient } from "../backend/client";
import type { MergeReport, QuickUnlockInfo, Settings, VaultStatus } from "../backend/types";
import { Icon } from "../components/Icon";
import { Modal } from "../components/Modal";
import { useToast } from "../components/Toast";
import { setLanguageChoice, storedLanguageChoice, translate, translatePlural, type LanguageChoice } from "../i18n/i18n";
import { useTranslate } from "../i18n/LanguageProvider";
import { setThemeChoice, storedThemeChoice, type ThemeChoice } from "../theme/theme";
import { BridgeSettingsBox } from "./BridgeSettingsBox";
import { BusyLabel } from "./BusyLabel";
import { useAlive } from "./useAlive";
import "../styles/ui-lock.css";

export interface SettingsDialogProps {
  status: VaultStatus;
  onClose: () => void;
  onStatus: (status: VaultStatus) => void;
  onImport: () => void;
  onImported?: () => void;
  onImportOtp?: () => void;
  /** After "Save now": the save may have merged changes made to the file elsewhere. */
  onSaved?: () => void;
}

export const AUTO_LOCK_CHOICES = [1, 2, 5, 10, 15, 30, 60, 0];
export const CLIPBOARD_CHOICES = [10, 20, 30, 45, 60, 90, 120];

/** The question asked before the key derivation is strengthened, in the current language. */
export function kdfWarning(): string {
  return translate("kdf.warning");
}

/** The toast after a CSV import: with the detected source when the application named one. */
export function csvImportedText(report: MergeReport): string {
  const from = !report.format || report.format === "Generic" ? "" : report.format === "OnePassword" ? "1Password" : report.format;
  return from ? translatePlural("settings.csvImportedFrom", report.entries, { from }) : translatePlural("settings.csvImported", report.entries);
}

interface ChoiceListProps {
  id: string;
  value: number;
  choices: number[];
  label: (n: number) => string;
  onChange: (n: number) => void;
}

/** A drop-down list of numbers; a stored value that no choice offers is shown, not offered. */
function ChoiceList({ id, value, choices, label, onChange }: ChoiceListProps) {
  return (
    <div className="input">
      <select id={id} value={value} onChange={(e) => onChange(Number(e.target.value))}>
        {!choices.includes(value) && (
          <option value={value} hidden>
            {label(value)}
          </option>
        )}
        {choices.map((n) => (
          <option key={n} value={n}>
            {label(n)}
          </option>
        ))}
      </select>
    </div>
  );
}

interface SegmentProps<T extends string> {
  id: string;
  label: string;
  value: T;
  options: [T, string][];
  onChoose: (value: T) => void;
}

function Segment<T extends string>({ id, label, value, options, onChoose }: SegmentProps<T>) {
  return (
    <div className="field">
      <label id={id}>{label}</label>
      <div className="seg" role="group" aria-labelledby={id}>
        {options.map(([v, text]) => (
          <button key={v} type="button" className={v === value ? "on" : undefined} aria-pressed={v === value} onClick={() => onChoose(v)}>
            {text}
          </button>
        ))}
      </div>
    </div>
  );
}

export function SettingsDialog({ status, onClose, onStatus, onImport, onImported, onImportOtp, onSaved }: SettingsDialogProps) {
  const t = useTranslate();
  const toast = useToast();
  const alive = useAlive();
  // Shown: the settings as stored, with the changes still waiting for their answer.
  const [settings, setSettings] = useState<Settings | null>(null);
  const changes = useRef({ stored: null as Settings | null, storedBy: 0, wanted: null as Settings | null, sent: 0 });
  const [quick, setQuick] = useState<QuickUnlockInfo | null>(null);
  const [theme, setTheme] = useState<ThemeChoice>(storedThemeChoice);
  const [language, setLanguage] = useState<LanguageChoice>(storedLanguageChoice);
  const [strengthening, setStrengthening] = useState(false);

  useEffect(() => {
    backendClient.settings().then(
      (s) => {
        if (!alive.current || changes.current.wanted) return;
        Object.assign(changes.current, { stored: s, wanted: s });
        setSettings(s);
      },
      () => {},
    );
    backendClient.quickInfo().then(
      (q) => alive.current && setQuick(q),
      () => {},
    );
  }, [alive]);

  // Each change goes out with every earlier one, answered or not, so a change made before the
  // answer to the one before is not undone by it. Only the answer to the latest request is shown.
  const change = (patch: Partial<Settings>) => {
    const c = changes.current;
    if (!c.wanted) return;
    const wanted = { ...c.wanted, ...patch };
    const request = ++c.sent;
    c.wanted = wanted;
    setSettings(wanted);
    const show = (next: Settings | null) => {
      if (!alive.current || request !== c.sent) return;
      c.wanted = next;
      setSettings(next);
    };
    backendClient.setSettings(wanted).then(
      (stored) => {
        if (request > c.storedBy) Object.assign(c, { stored, storedBy: request });
        show(stored);
      },
      (err) => {
        toast(errorText(err), true);
        show(c.stored);
      },
    );
  };

  const strengthen = async () => {
    if (!(await confirmDialog(kdfWarning(), t("kdf.title"), t("kdf.ok")))) return;
    if (!alive.current) return;
    setStrengthening(true);
    try {
      const next = await backendClient.strengthenKdf();
      onStatus(next);
      toast(t("kdf.done"));
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      if (alive.current) setStrengthening(false);
    }
  };

  const importCsv = async () => {
    const path = await filePickers.csvFile();
    if (!path) return;
    try {
      const report = await backendClient.importCsv(path);
      toast(csvImportedText(report));
      onImported?.();
      // A dialog closed meanwhile may have been replaced by another one, which stays.
      if (alive.current) onClose();
    } catch (err) {
      toast(errorText(err), true);
    }
  };

  const saveNow = () => {
    backendClient.save().then(
      () => {
        toast(t("settings.saved"));
        onSaved?.();
      },
      (err) => toast(errorText(err), true),
    );
  };

  const info = status.info;
  return (
    <Modal title={t("settings.title")} onClose={onClose}>
      <div className="settings">
        {settings && (
          <div className="two">
            <div className="field">
              <label htmlFor="s-lock">{t("settings.autoLock")}</label>
              <ChoiceList
                id="s-lock"
                value={settings.autoLockMinutes}
                choices={AUTO_LOCK_CHOICES}
                label={(n) => (n === 0 ? t("settings.never") : `${n} min`)}
                onChange={(n) => change({ autoLockMinutes: n })}
              />
            </div>
            <div className="field">
              <label htmlFor="s-clip">{t("settings.clipboardClear")}</label>
              <ChoiceList
                id="s-clip"
                value={settings.clipboardClearSeconds}
                choices={CLIPBOARD_CHOICES}
                label={(n) => `${n} s`}
                onChange={(n) => change({ clipboardClearSeconds: n })}
              />
            </div>
          </div>
        )}
        {settings && quick?.supported && (
          <div className="field">
            <label className="check">
              <input type="checkbox" checked={settings.quickUnlock} onChange={(e) => change({ quickUnlock: e.target.checked })} />
              <Icon name="fingerprint" />
              <span>{t("settings.quickUnlock")}</span>
            </label>
            <div className="hint">{t("settings.quickUnlockHint")}</div>
          </div>
        )}
        {info && (
          <div className="box plain vault-box">
            <div className="k">{t("settings.openVault")}</div>
            <div className="vault-path">{status.path}</div>
            <div className="vault-facts">
              {info.format} · {info.cipher} · {info.kdf}
              <br />
              {t("settings.vaultStats", {
                groups: info.groups,
                entries: info.entries,
                bin: info.entriesInRecycleBin,
                totp: info.entriesWithTotp,
                attachments: info.attachments,
              })}
            </div>
            {info.kdfWeak ? (
              <div className="banner with-icon kdf-weak">
                <Icon name="shield" />
                <span className="grow">{t("kdf.weak")}</span>
                <button type="button" className="btn" disabled={strengthening} onClick={strengthen}>
                  <BusyLabel busy={strengthening} text={t("kdf.ok")} />
                </button>
              </div>
            ) : (
              <div className="kdf-ok">
                <Icon name="check" size={14} />
                {t("kdf.adequate")}
              </div>
            )}
          </div>
        )}
        <Segment
          id="s-theme"
          label={t("settings.theme")}
          value={theme}
          options={[
            ["system", t("settings.themeSystem")],
            ["light", t("settings.themeLight")],
            ["dark", t("settings.themeDark")],
          ]}
          onChoose={(choice) => {
            setThemeChoice(choice);
            setTheme(choice);
          }}
        />
        <Segment
          id="s-lang"
          label={t("lang.label")}
          value={language}
          options={[
            ["system", t("lang.system")],
            ["en", t("lang.en")],
            ["pt", t("lang.pt")],
          ]}
          onChoose={(choice) => {
            setLanguageChoice(choice);
            setLanguage(choice);
          }}
        />
        <BridgeSettingsBox />
        <div className="row-gap">
          <button type="button" className="btn" onClick={onImport}>
            <Icon name="import" />
            {t("settings.importKeePass")}
          </button>
          <button type="button" className="btn" onClick={importCsv}>
            <Icon name="import" />
            {t("settings.importCsv")}
          </button>
          {onImportOtp && (
            <button type="button" className="btn" onClick={onImportOtp}>
              <Icon name="qr" />
              {t("settings.importGoogleAuth")}
            </button>
          )}
          <button type="button" className="btn" onClick={saveNow}>
            {t("settings.saveNow")}
          </button>
        </div>
        <div className="hint">{t("settings.csvHint")}</div>
        <div className="hint">{t("settings.autoSaveHint")}</div>
      </div>
    </Modal>
  );
}
