// The shell's URL opener: shows an address in the system's default browser.
import { shellInvoke } from "../shell";

export async function openUrl(url: string): Promise<void> {
  await shellInvoke("plugin:opener|open_url", { url });
}
