// The demonstration as the interface's backend in an ordinary browser: commands answered by the
// in-page sample vault, pickers as text prompts, the browser's own confirmation box and tabs.
// The page raises the window events "quillmar-mock-locked" and "quillmar-mock-pair" by hand to
// try the lock notice and the pairing dialog.
import { translate, type TextKey } from "../../i18n/i18n";
import type { AppEvent, Backend, PickerKind } from "../backend";
import { createDemoBackend, pageDataSet, type DemoBackend } from "./demo";

/** Each picker's prompt and its proposed answer. */
const prompts: Record<PickerKind, [TextKey, (name: string) => string]> = {
  openVault: ["files.promptVault", () => "/demo/Outro.kdbx"],
  keyFile: ["files.promptKeyFile", () => "/demo/chave.keyx"],
  anyFile: ["files.promptAttach", () => "/demo/documento.pdf"],
  imageFile: ["files.promptQrImage", () => "/demo/qr.png"],
  csvFile: ["files.promptCsv", () => "/demo/bitwarden.csv"],
  saveAs: ["files.promptSaveAs", (name) => `/demo/${name}`],
  newVault: ["files.promptNewVault", (name) => `/demo/${name}`],
};

const windowEvents: Record<AppEvent, [string, unknown]> = {
  "vault-locked": ["quillmar-mock-locked", "inactivity"],
  "bridge-pair": ["quillmar-mock-pair", undefined],
};

export function demoBackend(demo: DemoBackend = createDemoBackend(pageDataSet())): Backend {
  return {
    invoke: (command, args) => demo.invoke(command, args),
    listen: async (event, handler) => {
      const [name, fallback] = windowEvents[event];
      const listener = (e: Event) => handler((e as CustomEvent).detail ?? fallback);
      window.addEventListener(name, listener);
      return () => window.removeEventListener(name, listener);
    },
    pick: async (kind, name = "") => {
      const [key, answer] = prompts[kind];
      return window.prompt(translate(key), answer(name));
    },
    confirm: async (message) => window.confirm(message),
    openAddress: async (address) => {
      window.open(address, "_blank", "noopener,noreferrer");
    },
    mobile: false,
  };
}
