/**
 * The window shell's script interface, as the page sees it.
 *
 * The desktop shell injects one object, `window.__QUILLMAR_SHELL__`, into our own origin before
 * any page script runs (the script is ours: ../injected/scriptInterface.ts). Its presence at
 * start-up is the marker that the page runs inside the shell; without it the interface talks to
 * the in-page demonstration backend.
 *
 *   invoke(cmd, args): Promise
 *     Carries one call to the shell. `cmd` is either an application command by its bare name
 *     ("vault_open") or a shell service command as "plugin:<service>|<command>"; `args` is a
 *     JSON object. The promise resolves with the JSON reply, or rejects with the error text.
 *     invoke(cmd, args, first) also hands a long list reply's first elements to `first` as they
 *     come, ahead of the whole list (and not at all for a short one).
 *     The service commands the interface sends, with their arguments:
 *       plugin:dialog|open     {options: {multiple: false, directory: false, filters?: [{name, extensions}]}}
 *                              → the chosen path, or null when cancelled
 *       plugin:dialog|save     {options: {defaultPath, filters?}} → the chosen path, or null
 *       plugin:dialog|message  {message, title, kind: "warning", buttons: {OkCancelCustom: [ok, cancel]}}
 *                              → the label of the chosen button
 *       plugin:event|listen    {event, target: {kind: "Any"}, handler} → the listener's number
 *       plugin:event|unlisten  {event, eventId}
 *       plugin:opener|open_url {url} (http and https addresses only)
 *
 *   transformCallback(callback): number
 *     Registers a page function under a number. The `handler` of plugin:event|listen is such a
 *     number; for each event the shell calls the function with {event, id, payload}.
 *
 *   unregisterCallback(id): void
 *     Forgets a number given by transformCallback.
 *
 * Only the shell backend (./shellBackend.ts) and its glue modules (./glue/*) call these.
 */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface QuillmarShell {
  invoke(cmd: string, args: Record<string, unknown>, first?: (elements: unknown[]) => void): Promise<unknown>;
  transformCallback(callback: (event: ShellEvent) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QUILLMAR_SHELL__?: QuillmarShell;
  }
}

export function shell(): QuillmarShell | undefined {
  const w = globalThis as { __QUILLMAR_SHELL__?: QuillmarShell };
  const s = w.__QUILLMAR_SHELL__;
  return s && typeof s === "object" && typeof s.invoke === "function" ? s : undefined;
}
