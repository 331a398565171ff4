// Browser checks of the entry screens on a test page of their own (entry-harness/), built here
// into test-output/ so that the product build stays as it is.
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { launchChromium } from "./browser.mjs";
import { serveDist } from "./server.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.join(here, "..", "test-output", "entry-harness");
const shots = path.join(here, "..", "test-output");

let served;
/** The harness page, built and served once for all checks. */
function harness() {
  served ??= build({
    root: path.join(here, "entry-harness"),
    base: "./",
    configFile: false,
    logLevel: "silent",
    plugins: [react()],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, target: "es2022", reportCompressedSize: false },
  }).then(() => serveDist(outDir));
  return served;
}

function expectEqual(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x.cmd === c), cmd);

async function openScreen(browser, query, options = {}) {
  const { url } = await harness();
  const page = await browser.newPage({ locale: "en-US", viewport: { width: 1100, height: 900 }, ...options });
  await page.goto(`${url}/?${query}`);
  return page;
}

export function register(check) {
  check("entry view: secrets only on demand, the one-time code, recovery codes, in both themes", async ({ browser }) => {
    const page = await openScreen(browser, "screen=view&title=GitHub");
    await page.waitForSelector(".entry-view .totp");
    expectEqual(await page.getByTestId("password").textContent(), "•".repeat(16), "masked password");
    expectEqual((await calls(page, "entry_reveal")).length, 0, "reveals before any click");
    if (!/^\d{3} \d{3}$/.test(await page.locator(".totp").textContent())) throw new Error("code not in two groups");
    await page.getByRole("button", { name: "Show password" }).click();
    await page.waitForFunction(() => document.querySelector("[data-testid=password]").textContent === "gH7$kP2@wQ9!zL4#");
    await page.locator(".recovery").getByRole("button", { name: "Show" }).click();
    await page.waitForSelector(".recovery-list li");
    expectEqual(await page.locator(".recovery .k").textContent(), "Recovery codes · 2 of 3 unused", "recovery head");
    await page.getByRole("button", { name: "Mark code 1 as used" }).click();
    await page.waitForFunction(() => document.querySelector(".recovery .k").textContent.includes("1 of 3"));
    expectEqual(await page.locator(".recovery-list li.used").count(), 2, "used codes");
    const ring = await page.locator(".ring").evaluate((el) => getComputedStyle(el).backgroundImage);
    if (!ring.startsWith("conic-gradient")) throw new Error(`ring drawn as ${ring}`);
    for (const theme of ["light", "dark"]) {
      await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(shots, `entry-view-${theme}.png`), fullPage: true });
    }
    await page.close();
  });

  check("entry editor: the generator fills the password and a new entry is saved", async ({ browser }) => {
    const page = await openScreen(browser, "screen=editor");
    await page.waitForFunction(() => document.querySelector("[data-testid=generated]")?.textContent.length === 20);
    await page.getByRole("button", { name: "Passphrase" }).click();
    const words = page.getByRole("slider", { name: "Number of words" });
    await words.focus();
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("ArrowLeft");
    await page.getByRole("combobox", { name: "Separator" }).selectOption(" ");
    await page.waitForFunction(() => document.querySelector("[data-testid=generated]").textContent.split(" ").length === 3);
    const sent = (await calls(page, "generate")).map((c) => [c.args.options.mode, c.args.options.words, c.args.options.separator]);
    expectEqual(sent.slice(-3), [["passphrase", 4, "-"], ["passphrase", 3, "-"], ["passphrase", 3, " "]], "draws per step");
    await page.screenshot({ path: path.join(shots, "entry-editor.png"), fullPage: true });
    const value = await page.getByTestId("generated").textContent();
    await page.getByRole("button", { name: "Use this one" }).click();
    expectEqual([await page.locator("#e-pw").inputValue(), await page.locator(".gen").count()], [value, 0], "password taken");
    await page.locator("#e-title").fill("Shop");
    await page.locator("#e-otp").fill("jbsw y3dp");
    await page.getByRole("button", { name: "Save" }).click();
    await page.waitForSelector("[data-harness=closed]");
    const saved = (await calls(page, "entry_save"))[0].args;
    expectEqual([saved.id, saved.input.title, saved.input.password, saved.input.otp], [
      null, "Shop", value, "otpauth://totp/Shop?secret=JBSWY3DP&digits=6&period=30",
    ], "saved entry");
    await page.close();
  });

  check("2FA import: a pasted address, then camera frames, each code scanned once", async () => {
    const camBrowser = await launchChromium(["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"]);
    try {
      const page = await openScreen(camBrowser, "screen=otp", { permissions: ["camera"] });
      await page.waitForSelector(".qr-reader");
      await page.evaluate(() => {
        const data = new DataTransfer();
        data.setData("text/plain", " otpauth://totp/Acme:me?secret=JBSWY3DP&issuer=Acme ");
        window.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      });
      await page.waitForSelector(".otp-list li");
      expectEqual(await page.locator(".qr-status").textContent(), " QR read · 1 new account", "status after paste");
      await page.getByRole("button", { name: "Use the camera" }).click();
      await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === "qr_decode").length >= 3, null, { timeout: 8000 });
      await page.getByRole("button", { name: "Stop camera" }).click();
      const frames = await calls(page, "qr_decode");
      for (let i = 1; i < frames.length; i++) if (frames[i].at - frames[i - 1].at < 450) throw new Error("frames closer than 500 ms");
      const size = await page.evaluate(async (data) => {
        const img = new Image();
        img.src = data;
        await img.decode();
        return Math.max(img.naturalWidth, img.naturalHeight);
      }, frames[0].args.data);
      if (!frames[0].args.data.startsWith("data:image/jpeg;base64,") || size > 900) throw new Error(`frame ${size}px`);
      expectEqual(await page.locator(".otp-list li b").allTextContents(), ["Acme", "Dropbox"], "accounts");
      expectEqual((await calls(page, "otp_scan")).length, 2, "scans");
      await page.screenshot({ path: path.join(shots, "otp-import.png"), fullPage: true });
      await page.waitForTimeout(1200);
      expectEqual([(await calls(page, "qr_decode")).length, await page.locator("video").count()], [frames.length, 0], "after stop");
      await page.getByRole("button", { name: "Import 2" }).click();
      await page.waitForSelector("[data-harness=closed]");
      expectEqual(await page.evaluate(() => window.__importDone), true, "import done");
      await page.close();
    } finally {
      await camBrowser.close();
    }
  });
}
