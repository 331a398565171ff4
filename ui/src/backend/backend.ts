// The one backend the interface talks to, chosen once at start-up: the window shell's, or the
// in-page demonstration's when the page runs in an ordinary browser.
export type Unsubscribe = () => void;

/** The application events the interface listens for. */
export type AppEvent = "vault-locked" | "bridge-pair";

/** The desktop file pickers; "saveAs" and "newVault" take the proposed file name. */
export type PickerKind = "openVault" | "keyFile" | "anyFile" | "imageFile" | "csvFile" | "saveAs" | "newVault";

export interface Backend {
  /**
   * Sends one command; resolves with its reply, rejects with the display text of its failure. A
   * backend that takes a long list in over time may hand its first elements to `first` ahead.
   */
  invoke(command: string, args: Record<string, unknown>, first?: (elements: unknown[]) => void): Promise<unknown>;
  /** Subscribes to an application event; the promise gives the function that ends it. */
  listen(event: AppEvent, handler: (payload: unknown) => void): Promise<Unsubscribe>;
  /** A chosen path, or null when nothing was chosen. */
  pick(kind: PickerKind, name?: string): Promise<string | null>;
  /** True when the user chose the OK button. */
  confirm(message: string, title: string, okLabel: string, cancelLabel: string): Promise<boolean>;
  /** Shows an http or https address in a browser. */
  openAddress(address: string): Promise<void>;
  /** True on a phone or tablet, where vaults live in the application's own folder. */
  mobile: boolean;
}

let chosen: Backend | undefined;

export function setBackend(backend: Backend): void {
  chosen = backend;
}

export function backend(): Backend {
  if (!chosen) throw new Error("no backend has been chosen");
  return chosen;
}
