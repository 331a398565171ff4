// The demonstration's sample vault in its two data sets, and the fixed texts of its QR commands.
// Every person, address, password, secret and code here is made up.
import { recoveryFieldName } from "../recovery";
import type { EntryInputDto } from "../types";

export type DataSet = "pt" | "en";

export const RECYCLE_BIN_NAMES = ["Reciclagem", "Recycle Bin"];
export const AUTHENTICATOR_GROUP = "Autenticador";
export const SAMPLE_MODIFIED = "2026-12-17T10:00:00Z";

export interface SampleEntry {
  group: number;
  input: EntryInputDto;
  history?: { modified: string; input: EntryInputDto }[];
  attachments?: { name: string; size: number }[];
}

export interface SampleVault {
  name: string;
  path: string;
  groups: { name: string; parent: number | null }[];
  entries: SampleEntry[];
}

function entry(title: string, username: string, url: string, password: string, more: Partial<EntryInputDto> = {}): EntryInputDto {
  return { title, username, password, url, notes: "", tags: [], otp: null, customFields: [], ...more };
}

const CODE_HOST_OTP = "otpauth://totp/GitHub?secret=JBSWY3DPEHPK3PXP&issuer=GitHub";
const RECOVERY_CODES = "k7p2-x9qm\n✓ a3fd-82nw\nr5tz-4hyb";

function codeHost(handle: string, notes: string, password: string): EntryInputDto {
  return entry("GitHub", handle, "https://github.com/login", password, {
    notes,
    tags: ["dev", "2FA"],
    otp: CODE_HOST_OTP,
    customFields: [{ key: recoveryFieldName, value: RECOVERY_CODES, protected: true }],
  });
}

function vault(set: DataSet): SampleVault {
  const pt = set === "pt";
  const mail = pt ? "ana.silva@gmail.com" : "alex.morgan@gmail.com";
  const handle = pt ? "anasilva-dev" : "alexmorgan";
  const notes = pt ? "Chaves de recuperação no anexo." : "Recovery keys in the attachment.";
  const current = codeHost(handle, notes, "gH7$kP2@wQ9!zL4#");
  return {
    name: pt ? "Pessoal" : "Personal",
    path: pt ? "/demo/Pessoal.kdbx" : "/demo/Personal.kdbx",
    groups: [
      { name: pt ? "Pessoal" : "Personal", parent: null },
      { name: "Email", parent: 1 },
      { name: pt ? "Bancos e finanças" : "Banking", parent: 1 },
      { name: pt ? "Trabalho" : "Work", parent: 1 },
      { name: pt ? "Servidores" : "Servers", parent: 4 },
      { name: pt ? "Reciclagem" : "Recycle Bin", parent: 1 },
    ],
    entries: [
      { group: 2, input: entry("Gmail", mail, "https://accounts.google.com/signin", "T7#qLm2!vRx9@Kp4") },
      {
        group: 2,
        input: entry("Outlook", pt ? "ana.silva@outlook.pt" : "alex.morgan@outlook.com", "https://login.live.com/", "sol2024ab"),
      },
      {
        group: 3,
        input: entry(pt ? "Banco Horizonte" : "Horizon Bank", "C-48213", "https://homebanking.example.com", "Rio9!Ponte#42x"),
      },
      {
        group: 3,
        input: pt
          ? entry("Portal das Finanças", "234567890", "https://www.portaldasfinancas.gov.pt", "Imp0st0s!2026")
          : entry("Tax portal", "234567890", "https://tax.example.org", "Tax3s!Due2026"),
      },
      {
        group: 4,
        input: current,
        history: [{ modified: "2026-10-02T09:00:00Z", input: { ...current, password: "gh-pwd" } }],
        attachments: [{ name: "recovery-codes.txt", size: 1229 }],
      },
      {
        group: 5,
        input: entry(pt ? "NAS do escritório" : "Office NAS", "admin", "https://192.168.1.20:5001", "Nx4!tR8#mB2$qW6&"),
      },
      { group: 1, input: entry("Netflix", mail, "https://www.netflix.com/login", pt ? "pipocas" : "popcorn") },
      { group: 6, input: entry(pt ? "Conta antiga" : "Old account", "a", "https://old.example.com", "abc") },
    ],
  };
}

export function sampleVault(set: DataSet): SampleVault {
  return vault(set);
}

/** What QR decoding answers in the demonstration, whatever the image. */
export const DEMO_QR_TEXTS = ["otpauth://totp/Dropbox:ana.silva%40gmail.com?secret=GEZDGNBVGY3TQOJQ&issuer=Dropbox"];

/** The two accounts of the demonstration's authenticator export. */
export const DEMO_MIGRATION_ACCOUNTS = [
  {
    issuer: "Google",
    name: "ana.silva@gmail.com",
    url: "otpauth://totp/Google:ana.silva%40gmail.com?secret=MFRGGZDFMZTWQ2LK&issuer=Google",
    supported: true,
  },
  {
    issuer: "Discord",
    name: "ana_silva",
    url: "otpauth://totp/Discord:ana_silva?secret=ONSWG4TFORZWKY3S&issuer=Discord",
    supported: true,
  },
];
