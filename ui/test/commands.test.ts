// The interface, the demonstration and the application name the same commands.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { backendClient, localVaults, sendLanguage } from "../src/backend/client";
import { createDemoBackend, demoLeavesOut } from "../src/backend/demo/demo";
import { fakeShell } from "./fake-shell";

/** The names of the application's command table, read from its source. */
function applicationCommands(): string[] {
  const source = readFileSync(new URL("../../app/commands.cpp", import.meta.url), "utf8");
  return [...source.matchAll(/^\s*\{"([a-z_]+)", [SA], \[\]/gm)].map((m) => m[1]).sort();
}

/** The commands the client sends, each operation called once on a phone. */
async function clientCommands(): Promise<string[]> {
  const shell = fakeShell(() => null, "Android");
  const operations = [...Object.values(backendClient), ...Object.values(localVaults)] as ((...a: unknown[]) => Promise<unknown>)[];
  for (const operation of operations) await operation("x", "y", "z", "w");
  sendLanguage("en-US");
  await Promise.resolve();
  return [...new Set(shell.calls.map((c) => c.cmd))].sort();
}

describe("command names", () => {
  it("the client sends every command of the application and no other", async () => {
    const application = applicationCommands();
    expect(application.length).toBeGreaterThan(0);
    expect(await clientCommands()).toEqual(application);
  });

  it("the demonstration answers every command of the application but those it leaves out", () => {
    const demo = Object.keys(createDemoBackend("en").commands);
    expect([...demo, ...demoLeavesOut].sort()).toEqual(applicationCommands());
    expect(demo.filter((name) => demoLeavesOut.includes(name))).toEqual([]);
  });
});
