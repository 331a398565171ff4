// Debian's Chromium, headless, driven by playwright-core.
import { chromium } from "playwright-core";

/** `extra` adds command-line switches, such as a simulated camera. */
export function launchChromium(extra = []) {
  const args = [
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
  ];
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  args.push(...extra);
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
}
