// The interface's only road to the application: one operation per command, sent to the backend
// chosen at start-up (the window shell's, or the in-page demonstration's in a browser).
import { translate } from "../i18n/i18n";
import { backend, type Unsubscribe } from "./backend";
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

export type Args = Record<string, unknown>;

/** Sends one command to the chosen backend; a long list's first elements may come to `first` ahead. */
export function invokeCommand<T = unknown>(command: string, args: Args = {}, first?: (elements: unknown[]) => void): Promise<T> {
  return backend().invoke(command, args, first) as Promise<T>;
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

const settingsListeners = new Set<(settings: Settings) => void>();

/** Calls `listener` with the settings each time the application has stored new ones. */
export function onSettingsStored(listener: (settings: Settings) => void): Unsubscribe {
  settingsListeners.add(listener);
  return () => void settingsListeners.delete(listener);
}

export const backendClient = {
  // Settings and vault state
  coreVersion: () => call<string>("core_version"),
  settings: () => call<Settings>("settings_get"),
  setSettings: (settings: Settings) =>
    call<Settings>("settings_set", { settings }).then((stored) => {
      for (const listener of settingsListeners) listener(stored);
      return stored;
    }),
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

/**
 * The list of every entry, asked as soon as a vault opens, ahead of the workspace's other first
 * requests and its first drawing: in a large vault it is what the user waits for. The workspace's
 * first list takes it, once. A long list's first entries may come ahead of it, to be drawn while
 * the page takes in the rest.
 */
interface ListAhead {
  list: Promise<EntrySummary[]>;
  first: EntrySummary[] | null;
  settled: boolean;
  onFirst: ((first: EntrySummary[]) => void) | null;
}
let listAhead: ListAhead | null = null;
export const firstList = {
  ask(): void {
    const ahead: ListAhead = { list: Promise.resolve([]), first: null, settled: false, onFirst: null };
    ahead.list = invokeCommand<EntrySummary[]>("entries", { group: null, query: null }, (first) => {
      ahead.first = first as EntrySummary[];
      ahead.onFirst?.(ahead.first);
    });
    const settle = () => {
      ahead.settled = true;
    };
    ahead.list.then(settle, settle);
    listAhead = ahead;
  },
  /**
   * The list asked ahead, once, or null. `onFirst` takes its first entries if they come before
   * the list: as they come, or at the next turn when they came already.
   */
  take(onFirst?: (first: EntrySummary[]) => void): Promise<EntrySummary[]> | null {
    const ahead = listAhead;
    listAhead = null;
    if (!ahead) return null;
    if (onFirst) {
      ahead.onFirst = (first) => !ahead.settled && onFirst(first);
      const came = ahead.first;
      if (came) queueMicrotask(() => ahead.onFirst?.(came));
    }
    return ahead.list;
  },
};

/** Sends the interface language to the application; its reply and failure are ignored. */
export function sendLanguage(tag: "pt-PT" | "en-US"): void {
  invokeCommand("set_language", { lang: tag }).catch(() => {});
}

/** True on a phone or tablet inside the window shell. */
export function isMobile(): boolean {
  return backend().mobile;
}

/** The application's local vaults folder; used only on mobile devices. */
export const localVaults = {
  vaults: (): Promise<string[]> => (isMobile() ? call<string[]>("local_vaults") : Promise.resolve([])),
  path: (name: string) => call<string>("local_path", { name }),
  import: (src: string) => call<string>("local_import", { src }),
};

// Application events

export function onVaultLocked(handler: (reason: string) => void): Promise<Unsubscribe> {
  return backend().listen("vault-locked", (reason) => handler(String(reason)));
}

export function onBridgePair(handler: (request: PendingPairingInfo) => void): Promise<Unsubscribe> {
  return backend().listen("bridge-pair", (request) => handler(request as PendingPairingInfo));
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

// File pickers: each resolves to a path, or null when nothing was chosen.

/** The mobile picker: any file, copied into the local vaults folder. */
export async function pickAndImportLocal(): Promise<string | null> {
  const path = await backend().pick("anyFile");
  return path === null ? null : localVaults.import(path);
}

/** The path with ".kdbx" added unless it ends with it, in any letter case. */
export function withKdbx(path: string): string {
  return path.toLowerCase().endsWith(".kdbx") ? path : `${path}.kdbx`;
}

export const filePickers = {
  openVault: (): Promise<string | null> => (isMobile() ? pickAndImportLocal() : backend().pick("openVault")),
  keyFile: (): Promise<string | null> => (isMobile() ? pickAndImportLocal() : backend().pick("keyFile")),
  anyFile: (): Promise<string | null> => backend().pick("anyFile"),
  imageFile: (): Promise<string | null> => backend().pick("imageFile"),
  csvFile: (): Promise<string | null> => backend().pick("csvFile"),
  saveAs: (name: string): Promise<string | null> => backend().pick("saveAs", name),
  newVault: (name?: string): Promise<string | null> => {
    const suggested = name || translate("files.defaultVaultName");
    return isMobile() ? localVaults.path(withKdbx(suggested)) : backend().pick("newVault", suggested);
  },
};

/** Asks before a destructive action; resolves to true when the user confirms. */
export function confirmDialog(message: string, title = "Quillmar", okLabel = translate("common.confirm")): Promise<boolean> {
  return backend().confirm(message, title, okLabel, translate("common.cancel"));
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
  if (address !== null) await backend().openAddress(address);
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
