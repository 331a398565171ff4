// The shell's event service: listen for an application event, stop listening.
import type { QuillmarShell, ShellEvent } from "../shell";

export async function listen<T>(shell: QuillmarShell, event: string, handler: (payload: T) => void): Promise<() => void> {
  const callbackId = shell.transformCallback((e: ShellEvent) => handler(e.payload as T));
  let eventId: number;
  try {
    eventId = (await shell.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: callbackId })) as number;
  } catch (err) {
    shell.unregisterCallback(callbackId);
    throw err;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    shell.unregisterCallback(callbackId);
    void shell.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}
