// Browser checks of the built interface (ui/dist) in headless Chromium: start-up in demonstration
// mode, stored theme and language, activity pings, the lock notice, and a screenshot per theme.
import { mkdir, readdir, readFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "./browser.mjs";
import { serveDist } from "./server.mjs";
import { check, checks } from "./checks.mjs";
import "./ui-lock.mjs";
import "./ui-axe.mjs";
import "./ui-keys.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.join(here, "..", "dist");
const shots = path.join(here, "..", "test-output");
const DEMO_PASSWORD = process.env.VITE_DEMO_PASSWORD ?? "demo1234";

/** A stand-in for the window shell's injected object: records calls, answers a few commands. */
function fakeShell() {
  const calls = [];
  const callbacks = new Map();
  const listeners = [];
  let next = 0;
  const status = {
    unlocked: true,
    path: "/home/me/Documents/Work.kdbx",
    info: { name: "Work", format: "KDBX 4.1", savesAs: "KDBX 4.1", formatChangesOnSave: false, kdf: "Argon2id", kdfWeak: false,
      cipher: "AES-256", groups: 1, entries: 0, entriesInRecycleBin: 0, entriesWithTotp: 0, attachments: 0 },
    unsaved: false,
  };
  const answers = {
    vault_status: () => status,
    settings_get: () => ({ autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: "name", quickUnlock: false, recent: [] }),
    entries: () => [],
    "plugin:event|listen": (args) => {
      listeners.push({ event: args.event, handler: args.handler, id: ++next });
      return next;
    },
  };
  window.__shellCalls = calls;
  window.__shellEmit = (event, payload) => {
    for (const l of listeners) if (l.event === event) callbacks.get(l.handler)?.({ event, id: l.id, payload });
  };
  window.__QUILLMAR_SHELL__ = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args, at: Date.now() });
      return cmd in answers ? answers[cmd](args) : null;
    },
    transformCallback: (cb) => {
      callbacks.set(++next, cb);
      return next;
    },
    unregisterCallback: (id) => callbacks.delete(id),
  };
}


async function unlockDemo(page) {
  await page.locator("#mp").fill(DEMO_PASSWORD);
  await page.locator("button[type=submit]").click();
  await page.waitForSelector("[data-screen=workspace]");
}

/** The page background, once its 0.25 s fade has settled on `expected` (or the last value seen). */
async function canvasColour(page, expected) {
  try {
    await page.waitForFunction((c) => getComputedStyle(document.body).backgroundColor === c, expected, { timeout: 2000 });
  } catch {
    /* reported by the comparison below */
  }
  return page.evaluate(() => getComputedStyle(document.body).backgroundColor);
}

const lang = (page) => page.evaluate(() => document.documentElement.lang);
const theme = (page) => page.evaluate(() => document.documentElement.getAttribute("data-theme"));
function expectEqual(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

check("the built file set: one page, main module, three glue chunks, one stylesheet, 11 fonts, the demo apart", async () => {
  const assets = await readdir(path.join(dist, "assets"));
  const kinds = (re) => assets.filter((f) => re.test(f)).length;
  expectEqual([kinds(/^index-[\w-]{8}\.js$/), kinds(/\.js$/), kinds(/\.css$/), kinds(/\.woff2$/)], [1, 4, 1, 11], "asset counts");
  const html = await readFile(path.join(dist, "index.html"), "utf8");
  if (!/<html lang="pt">/.test(html) || /<script>|<style/.test(html)) throw new Error("entry document: lang or inline script");
  for (const chunk of assets.filter((f) => /^(dialog|event|opener)-/.test(f))) {
    const code = await readFile(path.join(dist, "assets", chunk), "utf8");
    if (/from"/.test(code)) throw new Error(`${chunk} imports another module`);
  }
  // The demonstration's sample data lives in its own folder, which the window shell leaves out:
  // none of its secrets may appear anywhere else in the build.
  const demo = await readdir(path.join(dist, "demo"));
  expectEqual(demo.filter((f) => f.endsWith(".js")).length, 1, "demo chunks");
  const demoCode = await readFile(path.join(dist, "demo", demo[0]), "utf8");
  const secrets = [...new Set([...demoCode.matchAll(/secret=([A-Z2-7]{16,})/g)].map((m) => m[1]))];
  if (secrets.length === 0) throw new Error("no sample secret found in the demo chunk");
  const others = [path.join(dist, "index.html"), ...assets.map((f) => path.join(dist, "assets", f))];
  for (const file of others) {
    const text = (await readFile(file)).toString("latin1");
    const leaked = secrets.filter((s) => text.includes(s));
    if (leaked.length > 0) throw new Error(`${path.basename(file)} holds demo data: ${leaked}`);
  }
});

for (const [locale, query, texts] of [
  ["pt-PT", "", { submit: "Desbloquear", file: "Pessoal.kdbx", tag: "pt-PT" }],
  ["en-US", "?demo=en", { submit: "Unlock", file: "Personal.kdbx", tag: "en-US" }],
]) {
  check(`demo mode starts in ${locale} and opens the sample vault`, async ({ browser, url }) => {
    const page = await browser.newPage({ locale });
    await page.goto(url + "/" + query);
    await page.waitForSelector("[data-screen=lock]");
    expectEqual(await lang(page), texts.tag, "document language");
    expectEqual((await page.locator("button[type=submit]").textContent()).trim(), texts.submit, "submit label");
    if (!(await page.locator("main h2").textContent()).includes(texts.file)) throw new Error("recent vault not shown");
    await page.locator("#mp").fill("wrong");
    await page.locator("button[type=submit]").click();
    await page.waitForSelector(".error");
    await unlockDemo(page);
    await page.close();
  });
}

check("the stored theme and language are applied and kept over a reload", async ({ browser, url }) => {
  const page = await browser.newPage({ locale: "pt-PT", colorScheme: "light" });
  await page.goto(url + "/");
  await page.waitForSelector("[data-screen=lock]");
  expectEqual(await theme(page), null, "theme before a choice");
  await page.locator(".theme-toggle").click();
  expectEqual(await theme(page), "dark", "theme after toggling");
  await page.evaluate(() => localStorage.setItem("quillmar.lang", "en"));
  await page.reload();
  await page.waitForSelector("[data-screen=lock]");
  expectEqual([await theme(page), await lang(page)], ["dark", "en-US"], "after reload");
  expectEqual(await page.evaluate(() => localStorage.getItem("quillmar.theme")), "dark", "stored theme");
  expectEqual(await page.locator(".theme-toggle").getAttribute("aria-label"), "Switch to light mode", "toggle label");
  expectEqual(await canvasColour(page, "rgb(7, 7, 10)"), "rgb(7, 7, 10)", "dark canvas");
  await page.close();
});

check("the system theme is followed while no theme is stored", async ({ browser, url }) => {
  const page = await browser.newPage({ colorScheme: "dark" });
  await page.goto(url + "/");
  await page.waitForSelector("[data-screen=lock]");
  expectEqual([await theme(page), await canvasColour(page, "rgb(7, 7, 10)")], [null, "rgb(7, 7, 10)"], "dark system");
  await page.emulateMedia({ colorScheme: "light" });
  expectEqual(await canvasColour(page, "rgb(239, 238, 233)"), "rgb(239, 238, 233)", "light system");
  await page.close();
});

check("inside a shell: language sent, one activity ping per 15 seconds of input, countdown", async ({ browser, url }) => {
  const page = await browser.newPage({ locale: "pt-PT" });
  const requested = [];
  page.on("request", (request) => requested.push(new URL(request.url()).pathname));
  await page.clock.install({ time: new Date("2026-12-17T10:00:00Z") });
  await page.addInitScript(fakeShell);
  await page.goto(url + "/");
  await page.waitForSelector("[data-screen=workspace]");
  if (requested.some((p) => p.startsWith("/demo/"))) throw new Error(`the shell's page loaded the demo: ${requested}`);
  await page.waitForSelector(".timer");
  const calls = () => page.evaluate(() => window.__shellCalls);
  const first = await calls();
  const langs = first.filter((c) => c.cmd === "set_language").map((c) => c.args);
  if (langs.length === 0 || langs.some((a) => a.lang !== "pt-PT")) throw new Error(`set_language: ${JSON.stringify(langs)}`);
  for (let s = 0; s < 60; s++) {
    await page.mouse.move(100 + (s % 2) * 50, 200 + s);
    await page.clock.runFor(1000);
  }
  const pings = (await calls()).filter((c) => c.cmd === "activity").map((c) => c.at);
  expectEqual(pings.length, 4, "pings in 60 s of moving");
  for (let i = 1; i < pings.length; i++) if (pings[i] - pings[i - 1] <= 15000) throw new Error("pings closer than 15 s");
  await page.clock.runFor(65000);
  expectEqual(await page.locator(".timer").textContent(), "Bloqueia em 3:55 sem atividade", "countdown after 65 s");
  await page.evaluate(() => window.__shellEmit("vault-locked", "inactivity"));
  await page.waitForSelector("[data-screen=lock]");
  expectEqual(await page.getByTestId("lock-notice").textContent(), "O cofre foi bloqueado por inatividade.", "notice");
  await page.close();
});

check("the outside lock event shows its notice; a lock by hand shows none", async ({ browser, url }) => {
  const page = await browser.newPage({ locale: "en-US" });
  await page.goto(url + "/?demo=en");
  await page.waitForSelector("[data-screen=lock]");
  await unlockDemo(page);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("quillmar-mock-locked", { detail: "extension" })));
  await page.waitForSelector("[data-screen=lock]");
  expectEqual(await page.getByTestId("lock-notice").textContent(), "The vault was locked from the browser extension.", "extension");
  await unlockDemo(page);
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("quillmar-mock-locked")));
  await page.waitForSelector("[data-screen=lock]");
  expectEqual(await page.getByTestId("lock-notice").textContent(), "The vault was locked due to inactivity.", "inactivity");
  await unlockDemo(page);
  await page.getByRole("button", { name: "Lock vault" }).click();
  await page.waitForSelector("[data-screen=lock]");
  expectEqual(await page.getByTestId("lock-notice").count(), 0, "notice after a lock by hand");
  await page.close();
});

check("both themes with their fonts, in screenshots", async ({ browser, url }) => {
  await mkdir(shots, { recursive: true });
  for (const choice of ["light", "dark"]) {
    const page = await browser.newPage({ locale: "pt-PT", viewport: { width: 1280, height: 760 } });
    await page.addInitScript((c) => localStorage.setItem("quillmar.theme", c), choice);
    await page.goto(url + "/");
    await page.waitForSelector("[data-screen=lock]");
    await page.evaluate(() => document.fonts.ready);
    const fonts = await page.evaluate(async () => {
      await document.fonts.load('16px "Geist Mono Variable"');
      return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family);
    });
    for (const family of ['"Geist Variable"', '"Geist Mono Variable"']) {
      if (!fonts.some((f) => f === family || `"${f}"` === family)) throw new Error(`${family} not loaded: ${fonts}`);
    }
    await page.screenshot({ path: path.join(shots, `lock-${choice}.png`) });
    await unlockDemo(page);
    await page.mouse.move(10, 10);
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(shots, `workspace-${choice}.png`) });
    await page.close();
  }
});

(await import("./ui-entry.mjs")).register(check);
(await import("./ui-workspace.mjs")).default({ check, unlockDemo, expectEqual, shots });

if (!existsSync(path.join(dist, "index.html"))) {
  console.error(`no built interface in ${dist}: run npm run build first`);
  process.exit(1);
}
const server = await serveDist(dist);
const browser = await launchChromium();
let passed = 0;
let failed = 0;
for (const { name, run } of checks) {
  try {
    await run({ browser, url: server.url });
    passed += 1;
    console.log(`✓ ${name}`);
  } catch (err) {
    failed += 1;
    console.log(`✗ ${name}\n    ${String(err?.stack ?? err).split("\n").slice(0, 3).join("\n    ")}`);
  }
}
await browser.close();
await server.close();
console.log(`\n${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
