// The interface, the demonstration and the application name the same commands.
import { readdirSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { backendClient, localVaults, sendLanguage } from "../src/backend/client";
import { createDemoBackend, demoLeavesOut } from "../src/backend/demo/demo";
import { fakeShell } from "./fake-shell";

/** The names of the application's command table, read from its rows in each area's source. */
function applicationCommands(): string[] {
  const folder = new URL("../../app/", import.meta.url);
  const areas = readdirSync(folder).filter((name) => name.endsWith("_commands.cpp"));
  const source = areas.map((name) => readFileSync(new URL(name, folder), "utf8")).join("\n");
  return [...source.matchAll(/^\s*\{"([a-z_]+)", [SA],/gm)].map((m) => m[1]).sort();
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
