// The interface's only road to the application: one operation per command, sent to the window
// shell when the page runs inside it and to the in-page demonstration backend otherwise.
import { translate } from "../i18n/i18n";
import { demoInvoke } from "./demo/demo";
import { insideShell, loadDialogGlue, loadEventGlue, loadOpenerGlue, shellInvoke } from "./shell";
import type {
  BridgeInfo,
  CopyRequest,
  Credentials,
  EntryDetail,
  EntryEditForm,
  EntryInputDto,
  EntrySummary,
  GenOptions,
  GeneratedPassword,
  GroupNode,
  GroupSort,
  HealthReport,
  HistoryVersion,
  ImportMode,
  MergeReport,
  OtpApplyReport,
  OtpCandidate,
  OtpChoice,
  OtpScanResult,
  PendingPairingInfo,
  QuickUnlockInfo,
  RemovalResult,
  Settings,
  StrengthClass,
  TotpCode,
  VaultInfo,
  VaultStatus,
} from "./types";

export { insideShell };

export type Args = Record<string, unknown>;

/** Sends one command; the choice between shell and demonstration is made at every call. */
export function invokeCommand<T = unknown>(command: string, args: Args = {}): Promise<T> {
  return (insideShell() ? shellInvoke<T>(command, args) : demoInvoke(command, args)) as Promise<T>;
}

/** The display text of a rejection. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

/** An empty or absent text becomes null. */
function orNull(text: string | null | undefined): string | null {
  return text ? text : null;
}

export function credentialArgs(credentials: Credentials = {}): { password: string | null; keyFile: string | null } {
  return { password: orNull(credentials.password), keyFile: orNull(credentials.keyFile) };
}

const call = invokeCommand;

export const ui_backend_client = {
  // Settings and vault state
  coreVersion: () => call<string>("core_version"),
  settings: () => call<Settings>("settings_get"),
  setSettings: (settings: Settings) => call<Settings>("settings_set", { settings }),
  forgetRecent: (path: string) => call<void>("recent_forget", { path }),
  activity: () => call<void>("activity"),
  status: () => call<VaultStatus>("vault_status"),
  lock: () => call<void>("vault_lock"),
  quickInfo: () => call<QuickUnlockInfo>("quick_unlock_info"),
  quickUnlock: () => call<VaultStatus>("vault_quick_unlock"),
  save: () => call<MergeReport | null>("vault_save"),
  sync: () => call<MergeReport | null>("vault_sync"),
  strengthenKdf: () => call<VaultStatus>("vault_strengthen_kdf"),
  health: () => call<HealthReport>("health"),

  // Opening, creating and importing vaults
  open: (path: string, credentials?: Credentials) => call<VaultStatus>("vault_open", { path, ...credentialArgs(credentials) }),
  create: (path: string, name: string, credentials?: Credentials) =>
    call<VaultStatus>("vault_create", { path, name, ...credentialArgs(credentials) }),
  inspect: (path: string, credentials?: Credentials) => call<VaultInfo>("vault_inspect", { path, ...credentialArgs(credentials) }),
  importCopy: (source: string, credentials: Credentials | undefined, dest: string, newCredentials?: Credentials) => {
    const old = credentialArgs(credentials);
    const fresh = credentialArgs(newCredentials);
    const request: CopyRequest = {
      source, password: old.password, keyFile: old.keyFile, dest, newPassword: fresh.password, newKeyFile: fresh.keyFile,
    };
    return call<VaultStatus>("vault_import_copy", { request });
  },
  importMerge: (path: string, credentials?: Credentials) => {
    const mode: ImportMode = "merge";
    return call<MergeReport>("vault_import", { path, ...credentialArgs(credentials), mode });
  },
  importCsv: (path: string) => call<MergeReport>("vault_import_csv", { path }),

  // Entries and attachments
  entries: (group: string | null | undefined, query: string | null | undefined) =>
    call<EntrySummary[]>("entries", { group: group ?? null, query: orNull(query) }),
  entry: (id: string) => call<EntryDetail>("entry_get", { id }),
  reveal: (id: string, field: string) => call<string>("entry_reveal", { id, field }),
  copy: (id: string, field: string) => call<number>("entry_copy", { id, field }),
  totp: (id: string) => call<TotpCode | null>("entry_totp", { id }),
  forEdit: (id: string) => call<EntryEditForm>("entry_for_edit", { id }),
  history: (id: string) => call<HistoryVersion[]>("entry_history", { id }),
  saveEntry: (id: string | null | undefined, group: string, input: EntryInputDto) =>
    call<string>("entry_save", { id: id ?? null, group, input }),
  deleteEntry: (id: string) => call<RemovalResult>("entry_delete", { id }),
  moveEntry: (id: string, group: string) => call<void>("entry_move", { id, group }),
  restoreEntry: (id: string, index: number) => call<void>("entry_restore", { id, index }),
  recoveryMark: (id: string, index: number, used: boolean) => call<void>("recovery_mark", { id, index, used }),
  addAttachment: (id: string, path: string) => call<string>("attachment_add", { id, path }),
  exportAttachment: (id: string, name: string, path: string) => call<void>("attachment_export", { id, name, path }),
  removeAttachment: (id: string, name: string) => call<void>("attachment_remove", { id, name }),

  // Groups
  groups: () => call<GroupNode>("groups"),
  addGroup: (parent: string, name: string) => call<string>("group_add", { parent, name }),
  renameGroup: (id: string, name: string) => call<void>("group_rename", { id, name }),
  deleteGroup: (id: string) => call<RemovalResult>("group_delete", { id }),
  moveGroup: (id: string, parent: string) => call<void>("group_move", { id, parent }),
  placeGroup: (id: string, parent: string, order: string[]) => call<GroupSort>("group_place", { id, parent, order }),
  emptyRecycleBin: () => call<number>("recycle_empty"),

  // Generator, one-time codes and QR codes
  generate: (options: GenOptions) => call<GeneratedPassword>("generate", { options }),
  strength: (password: string) => call<[number, StrengthClass]>("strength", { password }),
  qrDecode: (data: string) => call<string[]>("qr_decode", { data }),
  qrDecodeFile: (path: string) => call<string[]>("qr_decode_file", { path }),
  otpScan: (text: string) => call<OtpScanResult>("otp_scan", { text }),
  otpPending: () => call<OtpCandidate[]>("otp_pending"),
  otpClear: () => call<void>("otp_clear"),
  otpApply: (choices: OtpChoice[]) => call<OtpApplyReport>("otp_apply", { choices }),

  // Browser bridge
  bridgeInfo: () => call<BridgeInfo>("bridge_info"),
  bridgeInstall: () => call<BridgeInfo>("bridge_install"),
  bridgeUninstall: () => call<BridgeInfo>("bridge_uninstall"),
  bridgeForget: (id: string) => call<BridgeInfo>("bridge_forget", { id }),
  bridgePending: () => call<PendingPairingInfo[]>("bridge_pending"),
  bridgeAnswer: (clientId: string, accept: boolean) => call<void>("bridge_pair_answer", { clientId, accept }),
};

/** Sends the interface language to the application; its reply and failure are ignored. */
export function sendLanguage(tag: "pt-PT" | "en-US"): void {
  invokeCommand("set_language", { lang: tag }).catch(() => {});
}

const MOBILE = /iphone|ipad|ipod|android/i;

export function isMobile(): boolean {
  return insideShell() && MOBILE.test(globalThis.navigator?.userAgent ?? "");
}

/** The application's local vaults folder; used only on mobile devices. */
export const localVaults = {
  vaults: (): Promise<string[]> => (isMobile() ? call<string[]>("local_vaults") : Promise.resolve([])),
  path: (name: string) => call<string>("local_path", { name }),
  import: (src: string) => call<string>("local_import", { src }),
};

// Application events

type Unsubscribe = () => void;

function windowEvent<T>(name: string, handler: (detail: T | undefined) => void): Promise<Unsubscribe> {
  const listener = (e: Event) => handler((e as CustomEvent<T>).detail ?? undefined);
  window.addEventListener(name, listener);
  return Promise.resolve(() => window.removeEventListener(name, listener));
}

export async function onVaultLocked(handler: (reason: string) => void): Promise<Unsubscribe> {
  if (insideShell()) {
    const { listen } = await loadEventGlue();
    return listen<string>("vault-locked", handler);
  }
  return windowEvent<string>("quillmar-mock-locked", (detail) => handler(detail ?? "inactivity"));
}

/**
 * Keeps a subscription that is still being made; the returned function releases it, at once when
 * it has completed, else as soon as it completes.
 */
export function holdSubscription(pending: Promise<Unsubscribe>): Unsubscribe {
  let off: Unsubscribe | null = null;
  let released = false;
  pending.then(
    (unsubscribe) => {
      if (released) unsubscribe();
      else off = unsubscribe;
    },
    () => {},
  );
  return () => {
    released = true;
    off?.();
  };
}

export async function onBridgePair(handler: (request: PendingPairingInfo) => void): Promise<Unsubscribe> {
  if (insideShell()) {
    const { listen } = await loadEventGlue();
    return listen<PendingPairingInfo>("bridge-pair", handler);
  }
  return windowEvent<PendingPairingInfo>("quillmar-mock-pair", (detail) => handler(detail as PendingPairingInfo));
}

// File pickers: each resolves to a path, or null when nothing was chosen.

function onlyPath(answer: unknown): string | null {
  return typeof answer === "string" ? answer : null;
}

function ask(promptKey: string, fallback: string): Promise<string | null> {
  return Promise.resolve(window.prompt(translate(promptKey), fallback));
}

async function openOne(filter?: { name: string; extensions: string[] }): Promise<string | null> {
  const { openDialog } = await loadDialogGlue();
  return onlyPath(await openDialog(filter ? [filter] : undefined));
}

export async function pickAndImportLocal(): Promise<string | null> {
  const path = await openOne();
  return path === null ? null : localVaults.import(path);
}

function withKdbx(path: string): string {
  return path.toLowerCase().endsWith(".kdbx") ? path : `${path}.kdbx`;
}

const vaultFilter = () => ({ name: translate("files.filterVault"), extensions: ["kdbx"] });

export const filePickers = {
  openVault: (): Promise<string | null> => {
    if (!insideShell()) return ask("files.promptVault", "/demo/Outro.kdbx");
    return isMobile() ? pickAndImportLocal() : openOne(vaultFilter());
  },
  keyFile: (): Promise<string | null> => {
    if (!insideShell()) return ask("files.promptKeyFile", "/demo/chave.keyx");
    return isMobile() ? pickAndImportLocal() : openOne();
  },
  anyFile: (): Promise<string | null> => (insideShell() ? openOne() : ask("files.promptAttach", "/demo/documento.pdf")),
  imageFile: (): Promise<string | null> =>
    insideShell()
      ? openOne({ name: translate("files.filterImage"), extensions: ["png", "jpg", "jpeg"] })
      : ask("files.promptQrImage", "/demo/qr.png"),
  csvFile: (): Promise<string | null> =>
    insideShell() ? openOne({ name: "CSV", extensions: ["csv"] }) : ask("files.promptCsv", "/demo/bitwarden.csv"),
  saveAs: async (name: string): Promise<string | null> => {
    if (!insideShell()) return ask("files.promptSaveAs", `/demo/${name}`);
    const { saveDialog } = await loadDialogGlue();
    return onlyPath(await saveDialog(name));
  },
  newVault: async (name?: string): Promise<string | null> => {
    const suggested = name || translate("files.defaultVaultName");
    if (!insideShell()) return ask("files.promptNewVault", `/demo/${suggested}`);
    if (isMobile()) return localVaults.path(withKdbx(suggested));
    const { saveDialog } = await loadDialogGlue();
    const path = onlyPath(await saveDialog(suggested, [vaultFilter()]));
    return path === null ? null : withKdbx(path);
  },
};

/** Asks before a destructive action; resolves to true when the user confirms. */
export async function confirmDialog(message: string, title = "Quillmar", okLabel = translate("common.confirm")): Promise<boolean> {
  if (!insideShell()) return window.confirm(message);
  const { messageDialog } = await loadDialogGlue();
  return (await messageDialog(message, title, okLabel, translate("common.cancel"))) === okLabel;
}

const SCHEME = /^([A-Za-z]+):\/\//;

/**
 * The address as it goes to the opener: "https://" put before a bare host, the scheme in lower
 * case (so "HTTPS://…" opens too), or null for anything but http and https.
 */
export function externalAddress(text: string): string | null {
  const m = SCHEME.exec(text);
  const address = m ? m[1].toLowerCase() + text.slice(m[1].length) : `https://${text}`;
  return address.startsWith("http://") || address.startsWith("https://") ? address : null;
}

export async function openExternalUrl(text: string): Promise<void> {
  const address = externalAddress(text);
  if (address === null) return;
  if (!insideShell()) {
    window.open(address, "_blank", "noopener,noreferrer");
    return;
  }
  const { openUrl } = await loadOpenerGlue();
  await openUrl(address);
}

/** The last component of a path split at "/" and "\". */
export function fileName(path: string | null | undefined): string {
  if (!path) return "";
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}

/**
 * The folder of a path for display: the user's home folder ("Users\<name>", or "/home/<name>" at
 * the start of a Linux path) becomes "~", and at most the last three folders are kept.
 */
export function shortFolder(path: string | null | undefined): string {
  const text = path ?? "";
  let parts = text.split(/[/\\]/).slice(0, -1).filter((p) => p !== "");
  let home = parts.indexOf("Users");
  if (home < 0 && text.startsWith("/") && parts[0] === "home") home = 0;
  if (home >= 0) parts = ["~", ...parts.slice(home + 2)];
  return parts.slice(-3).join(" / ");
}
