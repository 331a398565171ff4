// Build settings that the interface shares with the application. Each can be set at build time
// through the environment (VITE_…); the values below are the defaults.

/** The identifier of the program's Chrome extension: 32 letters from a to p. */
export const CHROME_EXTENSION_ID: string =
  import.meta.env?.VITE_CHROME_EXTENSION_ID ?? "lbmgjkiocpanfhdeneaoglhkpfhmbcjp";

/** The master password that opens every vault of the demonstration backend. */
export const DEMO_PASSWORD: string = import.meta.env?.VITE_DEMO_PASSWORD ?? "demo1234";

/** The modifier of the keyboard shortcuts as keycaps and tooltips show it. */
export const SHORTCUT_MODIFIER = "Ctrl+";

/** A shortcut's key as shown: "K" reads "Ctrl+K". */
export const shortcutLabel = (key: string): string => `${SHORTCUT_MODIFIER}${key}`;
