// The shell's URL opener: shows an address in the system's default browser.
import type { QuillmarShell } from "../shell";

export async function openUrl(shell: QuillmarShell, url: string): Promise<void> {
  await shell.invoke("plugin:opener|open_url", { url });
}
