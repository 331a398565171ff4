// The shell's event service: listen for an application event, stop listening.
import { shell, shellInvoke, type ShellEvent } from "../shell";

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const s = shell();
  if (!s) throw new Error("the window shell is not available");
  const callbackId = s.transformCallback((e: ShellEvent) => handler(e.payload as T));
  let eventId: number;
  try {
    eventId = await shellInvoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: callbackId });
  } catch (err) {
    s.unregisterCallback(callbackId);
    throw err;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    s.unregisterCallback(callbackId);
    void shellInvoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}
