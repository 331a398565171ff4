// The window shell as the interface's backend: commands over its invoke, events, pickers,
// message dialogs and the URL opener through its services, each loaded on first use.
import { translate } from "../i18n/i18n";
import type { Backend, PickerKind } from "./backend";
import { withKdbx } from "./client";
import type { QuillmarShell } from "./shell";
import type { DialogFilter } from "./glue/dialog";

const MOBILE = /iphone|ipad|ipod|android/i;

let dialogGlue: Promise<typeof import("./glue/dialog")> | undefined;
let eventGlue: Promise<typeof import("./glue/event")> | undefined;
let openerGlue: Promise<typeof import("./glue/opener")> | undefined;
const dialogs = () => (dialogGlue ??= import("./glue/dialog"));
const events = () => (eventGlue ??= import("./glue/event"));
const opener = () => (openerGlue ??= import("./glue/opener"));

function onlyPath(answer: unknown): string | null {
  return typeof answer === "string" ? answer : null;
}

const vaultFilter = (): DialogFilter => ({ name: translate("files.filterVault"), extensions: ["kdbx"] });

/** The open dialog's filter of each picker; absent for the save pickers. */
const openFilters: Partial<Record<PickerKind, () => DialogFilter | undefined>> = {
  openVault: vaultFilter,
  keyFile: () => undefined,
  anyFile: () => undefined,
  imageFile: () => ({ name: translate("files.filterImage"), extensions: ["png", "jpg", "jpeg"] }),
  csvFile: () => ({ name: "CSV", extensions: ["csv"] }),
};

export function shellBackend(shell: QuillmarShell, userAgent = globalThis.navigator?.userAgent ?? ""): Backend {
  return {
    invoke: (command, args, first) => shell.invoke(command, args, first),
    listen: async (event, handler) => (await events()).listen(shell, event, handler),
    pick: async (kind, name = "") => {
      const { openDialog, saveDialog } = await dialogs();
      const filter = openFilters[kind];
      if (filter) {
        const one = filter();
        return onlyPath(await openDialog(shell, one ? [one] : undefined));
      }
      if (kind === "saveAs") return onlyPath(await saveDialog(shell, name));
      const path = onlyPath(await saveDialog(shell, name, [vaultFilter()]));
      return path === null ? null : withKdbx(path);
    },
    confirm: async (message, title, okLabel, cancelLabel) =>
      (await (await dialogs()).messageDialog(shell, message, title, okLabel, cancelLabel)) === okLabel,
    openAddress: async (address) => (await opener()).openUrl(shell, address),
    mobile: MOBILE.test(userAgent),
  };
}
