// Chooses the interface's backend once, before the first screen is drawn. The demonstration is
// loaded only in an ordinary browser, so the window shell's page never carries its sample data.
import { setBackend, type Backend } from "./backend";
import { shell } from "./shell";
import { shellBackend } from "./shellBackend";

export async function chooseBackend(): Promise<Backend> {
  const found = shell();
  const chosen = found ? shellBackend(found) : (await import("./demo/demoBackend")).demoBackend();
  setBackend(chosen);
  return chosen;
}
