// Records that the application's commands take and return. Field names are the JSON keys.

export type StrengthClass = "VeryWeak" | "Weak" | "Fair" | "Strong" | "VeryStrong";
export type GroupSort = "name" | "manual";

export interface RecentVault {
  path: string;
  keyFile: string | null;
  exists: boolean;
}

export interface Settings {
  autoLockMinutes: number;
  clipboardClearSeconds: number;
  groupSort: GroupSort;
  quickUnlock: boolean;
  recent: RecentVault[];
}

export interface QuickUnlockInfo {
  supported: boolean;
  path: string | null;
}

export interface VaultInfo {
  name: string;
  format: string;
  savesAs: string;
  formatChangesOnSave: boolean;
  kdf: string;
  kdfWeak: boolean;
  cipher: string;
  groups: number;
  entries: number;
  entriesInRecycleBin: number;
  entriesWithTotp: number;
  attachments: number;
}

export interface VaultStatus {
  unlocked: boolean;
  path: string | null;
  info: VaultInfo | null;
  unsaved: boolean;
}

export interface MergeReport {
  merged: boolean;
  created: number;
  updated: number;
  moved: number;
  deleted: number;
  groups: number;
  entries: number;
  attachments: number;
  format?: string | null;
}

export interface GroupNode {
  id: string;
  name: string;
  entryCount: number;
  totalCount: number;
  isRecycleBin: boolean;
  children: GroupNode[];
}

export interface EntrySummary {
  id: string;
  groupId: string;
  groupPath: string[];
  title: string;
  username: string;
  url: string;
  tags: string[];
  hasTotp: boolean;
  attachmentCount: number;
  modified: string | null;
  inRecycleBin: boolean;
}

export interface CustomFieldView {
  key: string;
  value: string | null;
  protected: boolean;
}

export interface AttachmentInfo {
  name: string;
  size: number;
}

export interface EntryDetail {
  summary: EntrySummary;
  hasPassword: boolean;
  passwordBits: number;
  passwordStrength: StrengthClass;
  notes: string;
  customFields: CustomFieldView[];
  attachments: AttachmentInfo[];
  historyCount: number;
  created: string | null;
  expires: string | null;
}

export interface FieldInputDto {
  key: string;
  value: string;
  protected: boolean;
}

/** The edited form of an entry; also the reply of `entry_for_edit`. */
export interface EntryInputDto {
  title: string;
  username: string;
  password: string;
  url: string;
  notes: string;
  tags: string[];
  otp: string | null;
  customFields: FieldInputDto[];
}

/** The reply of `entry_for_edit`: the entry's form, secrets in clear. */
export type EntryEditForm = EntryInputDto;

export type ImportMode = "open" | "merge";

export interface CopyRequest {
  source: string;
  password: string | null;
  keyFile: string | null;
  dest: string;
  newPassword: string | null;
  newKeyFile: string | null;
}

export interface HistoryVersion {
  modified: string | null;
  title: string;
  username: string;
  url: string;
}

export interface TotpCode {
  code: string;
  remaining: number;
  period: number;
}

export interface GenOptions {
  mode: "password" | "passphrase";
  length: number;
  lowercase: boolean;
  uppercase: boolean;
  digits: boolean;
  symbols: boolean;
  excludeAmbiguous: boolean;
  words: number;
  separator: string;
  capitalize: boolean;
  includeNumber: boolean;
}

export interface GeneratedPassword {
  value: string;
  bits: number;
  strength: StrengthClass;
}

export type HealthIssue = "empty" | "weak" | "reused" | "expired" | "old";

export interface HealthItem {
  entry: EntrySummary;
  issues: HealthIssue[];
  strength: StrengthClass;
  bits: number;
  reusedWith: number;
}

export interface HealthReport {
  total: number;
  weak: number;
  reused: number;
  old: number;
  expired: number;
  empty: number;
  score: number;
  items: HealthItem[];
}

export interface OtpCandidate {
  key: number;
  issuer: string;
  name: string;
  supported: boolean;
  suggested: string | null;
  already: boolean;
  candidates: EntrySummary[];
}

export interface OtpScanResult {
  added: number;
  batch: [number, number] | null;
  items: OtpCandidate[];
}

export interface OtpChoice {
  key: number;
  /** An entry identifier, "new" or "skip". */
  target: string;
}

export interface OtpApplyReport {
  linked: number;
  created: number;
  skipped: number;
}

export interface BridgeBrowser {
  browser: string;
  linked: boolean;
}

export interface ClientInfo {
  id: string;
  name: string;
  created: string;
  lastUsed: string | null;
}

export interface BridgeInfo {
  browsers: BridgeBrowser[];
  clients: ClientInfo[];
  chromeExtensionId: string;
  supported: boolean;
}

export interface PendingPairingInfo {
  clientId: string;
  name: string;
  code: string;
}

export type RemovalResult = "recycled" | "deleted";

export interface Credentials {
  password?: string | null;
  keyFile?: string | null;
}

export type LockReason = "inactivity" | "extension" | "restarted";
