// Browser checks of the lock screen, the vault dialogs, settings and browser pairing, against the
// demonstration backend; screenshots of each in both themes go to test-output/.
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { check } from "./checks.mjs";

const shots = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "test-output");
const DEMO_PASSWORD = process.env.VITE_DEMO_PASSWORD ?? "demo1234";

function same(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

/** A demo page whose file pickers (prompts) answer `paths` in turn, else their suggested value. */
async function demoPage(browser, url, { lang = "en", theme = null, width = 1280, height = 800, paths = [] } = {}) {
  const page = await browser.newPage({ locale: lang === "en" ? "en-US" : "pt-PT", viewport: { width, height } });
  if (theme) await page.addInitScript((c) => localStorage.setItem("quillmar.theme", c), theme);
  const answers = [...paths];
  page.on("dialog", (d) => void d.accept(d.type() === "prompt" ? answers.shift() ?? d.defaultValue() : undefined));
  await page.goto(`${url}/?demo=${lang === "en" ? "en" : "pt"}`);
  await page.waitForSelector("[data-screen=lock]");
  await page.waitForSelector(".recent-list");
  return page;
}

const modal = (page) => page.locator(".modal");
const toast = (page) => page.locator(".toast").last().textContent();

async function unlock(page) {
  await page.locator("#mp").fill(DEMO_PASSWORD);
  await page.locator("button[type=submit]").click();
  await page.waitForSelector("[data-screen=workspace]");
}

async function newMaster(page, password) {
  await page.locator("#np1").fill(password);
  await page.locator("#np2").fill(password);
}

async function shot(page, name) {
  await page.evaluate(async () => {
    await document.fonts.load('600 16px "Geist Mono Variable"');
    await document.fonts.ready;
  });
  await page.mouse.move(1, 1);
  await page.waitForTimeout(250);
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

check("lock screen: a wrong password, then the recent vault opens; forgetting it shows the welcome panel", async ({ browser, url }) => {
  const page = await demoPage(browser, url);
  same(await page.locator(".recent b").allTextContents(), ["Personal.kdbx"], "recent rows");
  same(await page.locator("form h2").textContent(), "Unlock Personal.kdbx", "form heading");
  same(await page.evaluate(() => document.activeElement?.id), "mp", "focus");
  await page.locator("#mp").fill("wrong");
  await page.keyboard.press("Enter");
  same(await page.locator("[role=alert]").textContent(), "wrong master password or key file", "error line");
  await unlock(page);
  await page.getByRole("button", { name: "Lock vault" }).click();
  await page.waitForSelector("[data-screen=lock] form");
  await page.locator(".recent-item").hover();
  await page.getByRole("button", { name: "Forget Personal.kdbx" }).click();
  await page.waitForSelector(".panel h2");
  same(await page.locator(".recent-list").count(), 0, "recent panel after forgetting");
  await page.close();
});

check("lock screen: after a lock the demo offers quick unlock, which starts on the first focus", async ({ browser, url }) => {
  const page = await demoPage(browser, url);
  await unlock(page);
  await page.getByRole("button", { name: "Lock vault" }).click();
  await page.waitForSelector("text=Unlock with Touch ID");
  same(await page.locator("button[type=submit]").getAttribute("class"), "btn big", "submit without the primary look");
  await mkdir(shots, { recursive: true });
  await shot(page, "ui-lock-quick-light");
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await page.waitForSelector("[data-screen=workspace]");
  await page.close();
});

check("create-vault dialog: the suggested file, the password rule, and the new vault opened", async ({ browser, url }) => {
  const page = await demoPage(browser, url, { lang: "pt", paths: [] });
  await page.getByRole("button", { name: "Criar cofre novo" }).click();
  same(await page.locator("#vn").inputValue(), "Pessoal", "default name");
  await page.locator("#vn").fill("");
  const suggested = page.waitForEvent("dialog", (d) => d.defaultValue() === "/demo/Cofre.kdbx");
  await modal(page).locator(".keyfile").click();
  await suggested;
  await newMaster(page, "sete777");
  same(await page.getByRole("button", { name: "Criar cofre", exact: true }).isDisabled(), true, "7 characters");
  await newMaster(page, "correct horse battery");
  await page.getByRole("button", { name: "Criar cofre", exact: true }).click();
  await page.waitForSelector("[data-screen=workspace]");
  same(await page.locator(".modal").count(), 0, "dialog after creating");
  await page.close();
});

check("import dialog: a KeePass file read, then copied to a new vault", async ({ browser, url }) => {
  const page = await demoPage(browser, url, { paths: ["/demo/Old.kdbx", "/demo/Copy.kdbx"] });
  await page.getByRole("button", { name: "Import KeePass file" }).click();
  await modal(page).locator(".keyfile").first().click();
  await page.locator("#ip").fill(DEMO_PASSWORD);
  await modal(page).getByRole("button", { name: "Unlock" }).click();
  await page.waitForSelector(".stats");
  same(await page.locator(".banner.info").textContent(), "Old.kdbx unlocked · KDBX 3.1 · ChaCha20 · AES-KDF (6000 rounds)", "banner");
  same(await page.locator(".stat b").allTextContents(), ["7", "6", "1", "1"], "figures");
  await page.locator(".choice").nth(1).click();
  await page.getByRole("button", { name: "Choose where to save the new vault…" }).click();
  await newMaster(page, "another secret");
  await page.getByRole("button", { name: "Import 7 entries" }).click();
  await page.waitForSelector("[data-screen=workspace]");
  same(await toast(page), "New vault created: Copy.kdbx", "toast");
  await page.close();
});

check("settings dialog: auto-lock, language, browser links, CSV import", async ({ browser, url }) => {
  const page = await demoPage(browser, url, { lang: "pt" });
  await unlock(page);
  await page.getByRole("button", { name: "Definições" }).click();
  await page.locator("#s-lock").selectOption("0");
  await page.waitForFunction(() => document.querySelector("#s-lock").value === "0");
  await page.getByRole("button", { name: "English" }).click();
  same(await modal(page).locator("h2").textContent(), "Settings", "title after the language change");
  same(await page.locator(".bridge-text").textContent(), "Not connected to any browser yet.", "bridge before");
  await page.getByRole("button", { name: "Connect to browsers" }).click();
  await page.waitForSelector("text=Connected to: Chrome, Firefox.");
  same(await toast(page), "Browsers connected to Quillmar", "bridge toast");
  await page.getByRole("button", { name: "Close" }).click();
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  same(await page.locator("#s-lock").inputValue(), "0", "stored auto-lock after reopening");
  await page.getByRole("button", { name: "Import CSV…" }).click();
  await page.waitForSelector(".modal", { state: "detached" });
  same(await toast(page), "1 entry imported from Bitwarden. Delete the CSV file.", "CSV toast");
  await page.close();
});

check("pairing dialog: a request from the window event, declined by Escape", async ({ browser, url }) => {
  const page = await demoPage(browser, url);
  const pair = (detail) => page.evaluate((d) => window.dispatchEvent(new CustomEvent("quillmar-mock-pair", { detail: d })), detail);
  await pair({ clientId: "c1", name: "Chrome", code: "482913" });
  await pair({ clientId: "c2", name: "Firefox", code: "777111" });
  same(await page.locator(".pair-code").textContent(), "482 913", "first code");
  await page.keyboard.press("Escape");
  same(await page.locator(".pair-code").textContent(), "777 111", "next request at once");
  same(await toast(page), "the pairing request has expired", "demo refusal");
  await page.close();
});

check("lock screen, dialogs, settings and pairing in both themes, in screenshots", async ({ browser, url }) => {
  await mkdir(shots, { recursive: true });
  for (const theme of ["light", "dark"]) {
    let page = await demoPage(browser, url, { lang: "pt", theme, paths: ["/demo/Trabalho.kdbx"] });
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("quillmar-mock-locked")));
    await page.getByRole("button", { name: "Importar ficheiro KeePass" }).click();
    await modal(page).locator(".keyfile").first().click();
    await page.locator("#ip").fill(DEMO_PASSWORD);
    await shot(page, `ui-lock-import1-${theme}`);
    await modal(page).getByRole("button", { name: "Desbloquear" }).click();
    await page.waitForSelector(".stats");
    await page.locator(".choice").nth(1).click();
    await shot(page, `ui-lock-import2-${theme}`);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Criar cofre novo" }).click();
    await newMaster(page, "cavalo bateria");
    await shot(page, `ui-lock-create-${theme}`);
    await page.keyboard.press("Escape");
    await page.locator(".recent-item").hover();
    await shot(page, `ui-lock-form-${theme}`);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("quillmar-mock-pair", { detail: { clientId: "c", name: "Chrome", code: "482913" } })));
    await shot(page, `ui-lock-pairing-${theme}`);
    await page.keyboard.press("Escape");
    await unlock(page);
    await page.getByRole("button", { name: "Definições" }).click();
    await page.waitForSelector(".bridge");
    await page.waitForSelector(".toast", { state: "detached" });
    await shot(page, `ui-lock-settings-${theme}`);
    await page.locator(".modal > .body").evaluate((body) => body.scrollTo(0, body.scrollHeight));
    await shot(page, `ui-lock-settings-end-${theme}`);
    await page.close();

    page = await demoPage(browser, url, { theme, width: 390, height: 844 });
    await shot(page, `ui-lock-form-narrow-${theme}`);
    await page.getByRole("button", { name: "Forget Personal.kdbx" }).click();
    await page.waitForSelector(".panel h2");
    await shot(page, `ui-lock-welcome-narrow-${theme}`);
    await page.setViewportSize({ width: 1280, height: 800 });
    await shot(page, `ui-lock-welcome-${theme}`);
    await page.close();
  }
});
