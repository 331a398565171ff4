// The shell's dialog service: open and save pickers, message dialogs.
import type { QuillmarShell } from "../shell";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export async function openDialog(shell: QuillmarShell, filters?: DialogFilter[]): Promise<unknown> {
  const options: Record<string, unknown> = { multiple: false, directory: false };
  if (filters) options.filters = filters;
  return shell.invoke("plugin:dialog|open", { options });
}

export async function saveDialog(shell: QuillmarShell, defaultPath: string, filters?: DialogFilter[]): Promise<unknown> {
  const options: Record<string, unknown> = { defaultPath };
  if (filters) options.filters = filters;
  return shell.invoke("plugin:dialog|save", { options });
}

/** Shows a warning with two buttons; resolves to the label of the chosen one. */
export async function messageDialog(
  shell: QuillmarShell,
  message: string,
  title: string,
  okLabel: string,
  cancelLabel: string,
): Promise<unknown> {
  return shell.invoke("plugin:dialog|message", {
    message,
    title,
    kind: "warning",
    buttons: { OkCancelCustom: [okLabel, cancelLabel] },
  });
}
