// The demonstration backend: answers the application's commands inside the page, from one
// in-memory sample vault, when the interface runs outside the window shell.
import { CHROME_EXTENSION_ID, DEMO_PASSWORD } from "../../config";
import { translate, type TextKey } from "../../i18n/i18n";
import type {
  EntryInputDto,
  EntrySummary,
  GroupNode,
  HealthItem,
  OtpCandidate,
  OtpChoice,
  Settings,
  StrengthClass,
  VaultInfo,
  VaultStatus,
} from "../types";
import { customFieldPrefix } from "../fields";
import { markRecoveryCode, parseRecoveryCodes, recoveryFieldName } from "../recovery";
import {
  AUTHENTICATOR_GROUP,
  DEMO_MIGRATION_ACCOUNTS,
  DEMO_QR_TEXTS,
  RECYCLE_BIN_NAMES,
  SAMPLE_MODIFIED,
  sampleVault,
  type DataSet,
} from "./sample";

type Args = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any
type Handler = (args: Args) => unknown;

interface DemoGroup {
  id: string;
  name: string;
  parent: string | null;
}

interface DemoEntry {
  id: string;
  group: string;
  input: EntryInputDto;
  modified: string;
  history: { modified: string; input: EntryInputDto }[];
  attachments: { name: string; size: number }[];
}

interface PendingAccount {
  issuer: string;
  name: string;
  url: string;
  supported: boolean;
}

/** A failure of a handler; its message is already the display text. */
class DemoFailure extends Error {}

function fail(key: TextKey, params?: Record<string, unknown>): never {
  throw new DemoFailure(translate(key, params));
}

const copy = <T>(value: T): T => (value === undefined ? value : JSON.parse(JSON.stringify(value)));

export function foldText(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

const byFolded = (a: string, b: string) => foldText(a).localeCompare(foldText(b));

export function demoStrength(text: string): [number, StrengthClass] {
  let pool = 0;
  if (/[a-z]/.test(text)) pool += 26;
  if (/[A-Z]/.test(text)) pool += 26;
  if (/[0-9]/.test(text)) pool += 10;
  if (/[^a-zA-Z0-9]/.test(text)) pool += 33;
  const bits = Math.round(text.length * Math.log2(pool || 1));
  const cls: StrengthClass = bits < 28 ? "VeryWeak" : bits < 36 ? "Weak" : bits < 60 ? "Fair" : bits < 128 ? "Strong" : "VeryStrong";
  return [bits, cls];
}

export function demoTimestamp(date = new Date()): string {
  return date.toISOString().replace(/\.\d+Z$/, "Z");
}

export function demoTotp(unixSeconds: number) {
  const t = Math.floor(unixSeconds);
  const code = String(100000 + ((Math.floor(t / 30) * 7919) % 900000));
  return { code, remaining: 30 - (t % 30), period: 30 };
}

function randomBelow(n: number): number {
  const buf = new Uint32Array(1);
  globalThis.crypto.getRandomValues(buf);
  return buf[0] % n;
}

const PASSPHRASE_WORDS = ["vale", "mar", "sol", "pedra", "ponte", "lume", "trigo", "nuvem", "rio", "serra"];
const CHARSETS: [string, string][] = [
  ["lowercase", "abcdefghijkmnopqrstuvwxyz"],
  ["uppercase", "ABCDEFGHJKLMNPQRSTUVWXYZ"],
  ["digits", "23456789"],
  ["symbols", "!#$%&*+-=?@^_"],
];

/**
 * The application's commands that the demonstration does not answer: the local vaults folder
 * exists only on phones and tablets, inside the window shell. Every other command is answered.
 */
export const demoLeavesOut = ["local_vaults", "local_path", "local_import"];

export function createDemoBackend(dataSet: DataSet) {
  const sample = () => sampleVault(dataSet);
  const settings: Settings = {
    autoLockMinutes: 5,
    clipboardClearSeconds: 30,
    groupSort: "name",
    quickUnlock: true,
    recent: [{ path: sample().path, keyFile: null, exists: true }],
  };
  let unlocked = false;
  let openPath: string | null = null;
  let quickPath: string | null = null;
  let groups: DemoGroup[] = [];
  let entries: DemoEntry[] = [];
  let counter = 0;
  let pending: PendingAccount[] = [];
  const bridge = { linked: false, clients: [] as { id: string; name: string; created: string; lastUsed: string | null }[] };

  const demoId = () => `00000000-0000-4000-8000-${String(++counter).padStart(12, "0")}`;

  function seedDemoVault() {
    counter = 0;
    const s = sample();
    const ids: string[] = [];
    groups = s.groups.map((g) => {
      const id = demoId();
      ids.push(id);
      return { id, name: g.name, parent: g.parent === null ? null : ids[g.parent - 1] };
    });
    entries = s.entries.map((e) => ({
      id: demoId(),
      group: ids[e.group - 1],
      input: copy(e.input),
      modified: SAMPLE_MODIFIED,
      history: copy(e.history ?? []),
      attachments: copy(e.attachments ?? []),
    }));
  }
  seedDemoVault();

  // Derived notions, recomputed at every use.
  const root = () => groups.find((g) => g.parent === null);
  const recycleBin = () => groups.find((g) => RECYCLE_BIN_NAMES.includes(g.name));
  const groupById = (id: string) => groups.find((g) => g.id === id);

  /** Whether group `id` is `ancestor` or below it. Parents may form a loop (group_move does not check). */
  function groupInside(id: string | null, ancestor: string): boolean {
    const seen = new Set<string>();
    for (let cur = id; cur !== null && !seen.has(cur); cur = groupById(cur)?.parent ?? null) {
      if (cur === ancestor) return true;
      seen.add(cur);
    }
    return false;
  }
  const inBin = (groupId: string) => {
    const bin = recycleBin();
    return bin !== undefined && groupInside(groupId, bin.id);
  };

  function groupPath(groupId: string): string[] {
    const names: string[] = [];
    const seen = new Set<string>();
    for (let g = groupById(groupId); g && g.parent !== null && !seen.has(g.id); g = groupById(g.parent)) {
      seen.add(g.id);
      names.unshift(g.name);
    }
    return names;
  }

  function requireUnlocked() {
    if (!unlocked) fail("err.locked");
  }

  function theEntry(id: string): DemoEntry {
    requireUnlocked();
    const e = entries.find((x) => x.id === id);
    if (!e) fail("err.entryNotFound");
    return e;
  }

  function theGroup(id: string): DemoGroup {
    const g = groupById(id);
    if (!g) fail("err.invalidOperation");
    return g;
  }

  function summary(e: DemoEntry): EntrySummary {
    return {
      id: e.id,
      groupId: e.group,
      groupPath: groupPath(e.group),
      title: e.input.title,
      username: e.input.username,
      url: e.input.url,
      tags: e.input.tags,
      hasTotp: !!e.input.otp,
      attachmentCount: e.attachments.length,
      modified: e.modified,
      inRecycleBin: inBin(e.group),
    };
  }

  function vaultInfo(): VaultInfo {
    return {
      name: sample().name,
      format: "KDBX 4.1",
      savesAs: "KDBX 4.1",
      formatChangesOnSave: false,
      kdf: translate("kdf.argon2"),
      kdfWeak: false,
      cipher: "ChaCha20",
      groups: groups.length,
      entries: entries.length,
      entriesInRecycleBin: entries.filter((e) => inBin(e.group)).length,
      entriesWithTotp: entries.filter((e) => !!e.input.otp).length,
      attachments: entries.reduce((n, e) => n + e.attachments.length, 0),
    };
  }

  function status(): VaultStatus {
    return unlocked
      ? { unlocked: true, path: openPath, info: vaultInfo(), unsaved: false }
      : { unlocked: false, path: null, info: null, unsaved: false };
  }

  function node(g: DemoGroup, seen: Set<string>): GroupNode {
    seen.add(g.id);
    let kids = groups.filter((c) => c.parent === g.id && !seen.has(c.id));
    if (settings.groupSort === "name") kids = [...kids].sort((a, b) => byFolded(a.name, b.name));
    const children = kids.map((c) => node(c, seen));
    const entryCount = entries.filter((e) => e.group === g.id).length;
    return {
      id: g.id,
      name: g.name,
      entryCount,
      totalCount: entryCount + children.reduce((n, c) => n + c.totalCount, 0),
      isRecycleBin: recycleBin()?.id === g.id,
      children,
    };
  }

  function fieldValue(e: DemoEntry, field: string): string {
    if (field === "username" || field === "password" || field === "url" || field === "notes") return e.input[field];
    if (field === "totp") return "123456";
    const recovery = /^recovery:(\d+)$/.exec(field);
    if (recovery) {
      const codes = e.input.customFields.find((f) => f.key === recoveryFieldName);
      const code = codes ? parseRecoveryCodes(codes.value)[Number(recovery[1])] : undefined;
      if (code === undefined) fail("err.invalidCode");
      return code.code;
    }
    const key = field.startsWith(customFieldPrefix) ? field.slice(customFieldPrefix.length) : field;
    const custom = e.input.customFields.find((f) => f.key === key);
    if (!custom) fail("err.noField", { name: key });
    return custom.value;
  }

  function pendingListing(): OtpCandidate[] {
    const live = entries.filter((e) => !inBin(e.group));
    return pending.map((acc, key) => {
      const issuer = acc.issuer.toLowerCase();
      const candidates = issuer
        ? live.filter((e) => e.input.title.toLowerCase().includes(issuer) || e.input.url.toLowerCase().includes(issuer))
        : [];
      const byName = candidates.filter((e) => e.input.username.toLowerCase() === acc.name.toLowerCase());
      const suggested = byName.length === 1 ? byName[0] : candidates.length === 1 ? candidates[0] : null;
      return {
        key,
        issuer: acc.issuer,
        name: acc.name,
        supported: acc.supported,
        suggested: suggested ? suggested.id : null,
        already: suggested !== null && suggested.input.otp === acc.url,
        candidates: candidates.map(summary),
      };
    });
  }

  function parseOtpauth(text: string): PendingAccount {
    const rest = text.slice(15);
    const q = rest.indexOf("?");
    const raw = q >= 0 ? rest.slice(0, q) : rest;
    let label: string;
    try {
      label = decodeURIComponent(raw);
    } catch {
      label = raw;
    }
    const colon = label.indexOf(":");
    return {
      issuer: colon >= 0 ? label.slice(0, colon) : "",
      name: colon >= 0 ? label.slice(colon + 1) : label,
      url: text,
      supported: text.startsWith("otpauth://totp/"),
    };
  }

  function bridgeInfo() {
    return {
      browsers: [
        { browser: "Chrome", linked: bridge.linked },
        { browser: "Firefox", linked: bridge.linked },
      ],
      clients: bridge.clients,
      chromeExtensionId: CHROME_EXTENSION_ID,
      supported: true,
    };
  }

  function addImportedGroup(name: string, input: EntryInputDto) {
    const r = root();
    const g: DemoGroup = { id: demoId(), name, parent: r ? r.id : null };
    groups.push(g);
    entries.push({ id: demoId(), group: g.id, input, modified: demoTimestamp(), history: [], attachments: [] });
  }

  const commands: Record<string, Handler> = {
    core_version: () => "0.2.0 (simulado)",
    set_language: () => undefined,
    settings_get: () => settings,
    settings_set: ({ settings: next }) => {
      const { recent: _ignored, ...fields } = (next ?? {}) as Partial<Settings>;
      Object.assign(settings, fields);
      if (!settings.quickUnlock) quickPath = null;
      return settings;
    },
    recent_forget: ({ path }) => {
      settings.recent = settings.recent.filter((r) => r.path !== path);
    },
    activity: () => undefined,
    vault_status: () => status(),
    vault_open: ({ path, password }) => {
      if (!password) fail("err.needCredentials");
      if (password !== DEMO_PASSWORD) fail("err.wrongCredentials");
      if (path !== openPath) seedDemoVault();
      unlocked = true;
      openPath = path;
      quickPath = null;
      settings.recent = [{ path, keyFile: null, exists: true }, ...settings.recent.filter((r) => r.path !== path)];
      return status();
    },
    vault_inspect: ({ password }) => {
      if (password !== DEMO_PASSWORD) fail("err.wrongCredentials");
      return {
        ...vaultInfo(),
        format: "KDBX 3.1",
        formatChangesOnSave: true,
        kdf: translate("kdf.aes", { rounds: 6000 }),
        kdfWeak: true,
      };
    },
    vault_create: ({ path, password }) => {
      if (String(password ?? "").length < 8) fail("err.masterTooShort");
      seedDemoVault();
      entries = [];
      unlocked = true;
      openPath = path;
      return status();
    },
    vault_import_copy: ({ request }) => {
      if (request?.password !== DEMO_PASSWORD) fail("err.wrongCredentials");
      seedDemoVault();
      unlocked = true;
      openPath = request.dest;
      return status();
    },
    vault_import: ({ password }) => {
      requireUnlocked();
      if (password !== DEMO_PASSWORD) fail("err.wrongCredentials");
      addImportedGroup("Importado — Outro", {
        title: "Importada", username: "x", password: "y", url: "", notes: "", tags: [], otp: null, customFields: [],
      });
      return { merged: false, created: 0, updated: 0, moved: 0, deleted: 0, groups: 0, entries: 1, attachments: 0 };
    },
    vault_import_csv: ({ path }) => {
      requireUnlocked();
      if (!String(path ?? "").endsWith(".csv")) fail("err.csvColumns");
      addImportedGroup("Importado — CSV", {
        title: "Loja", username: "ana", password: "loja42", url: "https://loja.example.pt", notes: "", tags: [], otp: null, customFields: [],
      });
      return { merged: false, created: 0, updated: 0, moved: 0, deleted: 0, groups: 1, entries: 1, attachments: 0, format: "Bitwarden" };
    },
    vault_lock: () => {
      if (unlocked && settings.quickUnlock) quickPath = openPath;
      unlocked = false;
    },
    quick_unlock_info: () => ({ supported: true, path: quickPath }),
    vault_quick_unlock: () => {
      if (quickPath === null) fail("err.typeMaster");
      unlocked = true;
      openPath = quickPath;
      quickPath = null;
      return status();
    },
    vault_save: () => requireUnlocked(),
    vault_sync: () => {
      requireUnlocked();
      return null;
    },
    vault_strengthen_kdf: () => status(),

    groups: () => {
      requireUnlocked();
      const r = root();
      return r ? node(r, new Set()) : null;
    },
    entries: ({ group, query }) => {
      requireUnlocked();
      const terms = foldText(String(query ?? "")).split(/\s+/).filter((t) => t !== "");
      let found: DemoEntry[];
      if (terms.length > 0) {
        found = entries.filter((e) => {
          if (inBin(e.group)) return false;
          const s = summary(e);
          const hay = foldText([s.title, s.username, s.url, s.tags.join(" "), s.groupPath.join("/")].join(" "));
          return terms.every((t) => hay.includes(t));
        });
      } else if (group) {
        found = entries.filter((e) => e.group === group);
      } else {
        found = entries.filter((e) => !inBin(e.group));
      }
      return found.map(summary).sort((a, b) => byFolded(a.title, b.title));
    },
    entry_get: ({ id }) => {
      const e = theEntry(id);
      const [bits, strength] = demoStrength(e.input.password);
      return {
        summary: summary(e),
        hasPassword: e.input.password !== "",
        passwordBits: bits,
        passwordStrength: strength,
        notes: e.input.notes,
        customFields: e.input.customFields.map((f) => ({ key: f.key, protected: f.protected, value: f.protected ? null : f.value })),
        attachments: e.attachments,
        historyCount: e.history.length,
        created: "2025-03-01T10:00:00Z",
        expires: null,
      };
    },
    entry_reveal: ({ id, field }) => fieldValue(theEntry(id), String(field)),
    entry_copy: ({ id, field }) => {
      const value = fieldValue(theEntry(id), String(field));
      try {
        globalThis.navigator?.clipboard?.writeText(value).catch(() => {});
      } catch {
        /* no clipboard access */
      }
      return settings.clipboardClearSeconds;
    },
    entry_totp: ({ id }) => {
      const e = theEntry(id);
      return e.input.otp ? demoTotp(Date.now() / 1000) : null;
    },
    entry_for_edit: ({ id }) => theEntry(id).input,
    // Newest first, as the application lists them; the stored list grows at its end.
    entry_history: ({ id }) =>
      [...theEntry(id).history]
        .reverse()
        .map((v) => ({ modified: v.modified, title: v.input.title, username: v.input.username, url: v.input.url })),
    entry_save: ({ id, group, input }) => {
      requireUnlocked();
      if (String(input?.title ?? "").trim() === "") fail("err.titleRequired");
      if (id) {
        const e = theEntry(id);
        if (JSON.stringify(e.input) !== JSON.stringify(input)) {
          e.history.push({ modified: e.modified, input: e.input });
          e.input = copy(input);
          e.modified = demoTimestamp();
        }
        e.group = group;
        return id;
      }
      const newId = demoId();
      entries.push({ id: newId, group, input: copy(input), modified: demoTimestamp(), history: [], attachments: [] });
      return newId;
    },
    entry_delete: ({ id }) => {
      const e = theEntry(id);
      const bin = recycleBin();
      if (bin && !inBin(e.group)) {
        e.group = bin.id;
        return "recycled";
      }
      entries = entries.filter((x) => x !== e);
      return "deleted";
    },
    entry_move: ({ id, group }) => {
      theEntry(id).group = group;
    },
    entry_restore: ({ id, index }) => {
      const e = theEntry(id);
      const version = e.history[e.history.length - 1 - index];
      if (!version) return;
      e.history.push({ modified: e.modified, input: e.input });
      e.input = copy(version.input);
    },
    group_add: ({ parent, name }) => {
      requireUnlocked();
      const trimmed = String(name ?? "").trim();
      if (trimmed === "") fail("err.nameRequired");
      const id = demoId();
      groups.push({ id, name: trimmed, parent });
      return id;
    },
    group_rename: ({ id, name }) => {
      theGroup(id).name = name;
    },
    group_delete: ({ id }) => {
      requireUnlocked();
      const g = theGroup(id);
      const bin = recycleBin();
      if (g === root() || g === bin) fail("err.invalidOperation");
      if (bin && !groupInside(g.id, bin.id)) {
        g.parent = bin.id;
        return "recycled";
      }
      const doomed = new Set(groups.filter((x) => groupInside(x.id, g.id)).map((x) => x.id));
      groups = groups.filter((x) => !doomed.has(x.id));
      entries = entries.filter((e) => !doomed.has(e.group));
      return "deleted";
    },
    group_move: ({ id, parent }) => {
      theGroup(id).parent = parent;
    },
    group_place: ({ id, parent, order }) => {
      requireUnlocked();
      const g = theGroup(id);
      if (groupInside(parent, g.id)) fail("err.groupIntoItself");
      const wanted: string[] = Array.isArray(order) ? order : [];
      g.parent = parent;
      if (settings.groupSort === "name" && wanted.length > 1) groups = [...groups].sort((a, b) => byFolded(a.name, b.name));
      const children = groups.filter((x) => x.parent === parent);
      const placed = wanted.map((w) => children.find((c) => c.id === w)).filter((c): c is DemoGroup => c !== undefined);
      const unique = [...new Set(placed)];
      const rest = children.filter((c) => !unique.includes(c));
      groups = [...groups.filter((x) => x.parent !== parent), ...unique, ...rest];
      if (wanted.length > 1) settings.groupSort = "manual";
      return settings.groupSort;
    },
    recycle_empty: () => {
      const bin = recycleBin();
      if (!bin) return 0;
      const before = entries.length;
      entries = entries.filter((e) => !inBin(e.group));
      groups = groups.filter((g) => g.id === bin.id || !groupInside(g.id, bin.id));
      return before - entries.length;
    },

    attachment_add: ({ id, path }) => {
      const e = theEntry(id);
      const p = String(path);
      const name = p.slice(p.lastIndexOf("/") + 1) || "anexo";
      e.attachments.push({ name, size: 2048 });
      return name;
    },
    attachment_export: ({ id, name }) => {
      if (!theEntry(id).attachments.some((a) => a.name === name)) fail("err.attachmentNotFound");
    },
    attachment_remove: ({ id, name }) => {
      const e = theEntry(id);
      if (!e.attachments.some((a) => a.name === name)) fail("err.attachmentNotFound");
      e.attachments = e.attachments.filter((a) => a.name !== name);
    },
    recovery_mark: ({ id, index, used }) => {
      const e = theEntry(id);
      const field = e.input.customFields.find((f) => f.key === recoveryFieldName);
      if (!field) fail("err.noRecovery");
      const marked = markRecoveryCode(field.value, Number(index), Boolean(used));
      if (marked === null) fail("err.invalidCode");
      field.value = marked;
    },
    generate: ({ options }) => {
      const o = options ?? {};
      let value: string;
      if (o.mode === "passphrase") {
        const n = o.words ?? 5;
        value = Array.from({ length: n }, () => PASSPHRASE_WORDS[randomBelow(PASSPHRASE_WORDS.length)]).join(o.separator ?? "-");
      } else {
        const set = CHARSETS.filter(([k]) => o[k] !== false).map(([, chars]) => chars).join("");
        if (set === "") fail("err.noCharset");
        value = Array.from({ length: o.length ?? 20 }, () => set[randomBelow(set.length)]).join("");
      }
      const [bits, strength] = demoStrength(value);
      return { value, bits, strength };
    },
    strength: ({ password }) => demoStrength(String(password ?? "")),
    health: () => {
      requireUnlocked();
      const examined = entries.filter((e) => !inBin(e.group));
      const uses = new Map<string, number>();
      for (const e of examined) if (e.input.password) uses.set(e.input.password, (uses.get(e.input.password) ?? 0) + 1);
      const items: HealthItem[] = [];
      for (const e of examined) {
        const pw = e.input.password;
        const [bits, strength] = demoStrength(pw);
        const issues: HealthItem["issues"] = [];
        const reusedWith = pw ? (uses.get(pw) ?? 1) - 1 : 0;
        if (!pw) issues.push("empty");
        else if (strength === "VeryWeak" || strength === "Weak") issues.push("weak");
        if (reusedWith > 0) issues.push("reused");
        if (issues.length > 0) items.push({ entry: summary(e), issues, strength, bits, reusedWith });
      }
      const count = (issue: string) => items.filter((i) => i.issues.includes(issue as never)).length;
      const total = examined.length;
      return {
        total,
        weak: count("weak"),
        reused: count("reused"),
        old: 0,
        expired: 0,
        empty: count("empty"),
        score: Math.floor((100 * (total - items.length)) / Math.max(1, total)),
        items,
      };
    },

    qr_decode: () => DEMO_QR_TEXTS,
    qr_decode_file: () => DEMO_QR_TEXTS,
    otp_scan: ({ text }) => {
      requireUnlocked();
      const t = String(text ?? "");
      let accounts: PendingAccount[];
      let batch: [number, number] | null = null;
      if (t.startsWith("otpauth-migration://")) {
        accounts = DEMO_MIGRATION_ACCOUNTS;
        batch = [1, 1];
      } else if (t.startsWith("otpauth://")) {
        accounts = [parseOtpauth(t)];
      } else {
        fail("err.qrNotOtp");
      }
      let added = 0;
      for (const acc of accounts) {
        if (pending.some((p) => p.url === acc.url)) continue;
        pending.push({ ...acc });
        added += 1;
      }
      return { added, batch, items: pendingListing() };
    },
    otp_pending: () => pendingListing(),
    otp_clear: () => {
      pending = [];
    },
    otp_apply: ({ choices }) => {
      requireUnlocked();
      const report = { linked: 0, created: 0, skipped: 0 };
      for (const choice of (choices ?? []) as OtpChoice[]) {
        const acc = pending[choice.key];
        if (!acc || choice.target === "skip") {
          report.skipped += 1;
        } else if (choice.target === "new") {
          const r = root();
          let auth = groups.find((g) => g.name === AUTHENTICATOR_GROUP && r !== undefined && g.parent === r.id);
          if (!auth) {
            auth = { id: demoId(), name: AUTHENTICATOR_GROUP, parent: r ? r.id : null };
            groups.push(auth);
          }
          entries.push({
            id: demoId(),
            group: auth.id,
            input: {
              title: acc.issuer || acc.name, username: acc.name, password: "", url: "", notes: "", tags: [], otp: acc.url, customFields: [],
            },
            modified: demoTimestamp(),
            history: [],
            attachments: [],
          });
          report.created += 1;
        } else {
          theEntry(choice.target).input.otp = acc.url;
          report.linked += 1;
        }
      }
      pending = [];
      return report;
    },

    bridge_info: () => bridgeInfo(),
    bridge_install: () => {
      bridge.linked = true;
      return bridgeInfo();
    },
    bridge_uninstall: () => {
      bridge.linked = false;
      return bridgeInfo();
    },
    bridge_forget: ({ id }) => {
      bridge.clients = bridge.clients.filter((c) => c.id !== id);
      return bridgeInfo();
    },
    bridge_pending: () => [],
    bridge_pair_answer: () => fail("err.pairExpired"),
  };

  function invoke(command: string, args: Args = {}): Promise<unknown> {
    const handler = Object.prototype.hasOwnProperty.call(commands, command) ? commands[command] : undefined;
    if (!handler) return Promise.reject(translate("err.unknownCommand", { cmd: command }));
    return new Promise((resolve, reject) => {
      setTimeout(() => {
        try {
          const result = handler(args ?? {});
          resolve(result === undefined ? null : copy(result));
        } catch (err) {
          reject(err instanceof DemoFailure ? err.message : String(err));
        }
      }, 0);
    });
  }

  return { invoke, commands };
}

export type DemoBackend = ReturnType<typeof createDemoBackend>;

/** The page's `demo` query parameter: "en" gives the English data set, anything else the Portuguese. */
export function pageDataSet(search = globalThis.location?.search ?? ""): DataSet {
  return new URLSearchParams(search).get("demo") === "en" ? "en" : "pt";
}
