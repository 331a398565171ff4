// Keyboard-only journeys through the demonstration, each asserting where the focus is after every
// step: dialogs take, hold and give back the focus, Enter submits the forms, the entry list is one
// Tab stop moved by its keys, the group tree's expand control, and the rows of custom fields.
import { check } from "./checks.mjs";

const DEMO_PASSWORD = process.env.VITE_DEMO_PASSWORD ?? "demo1234";

function same(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
  }
}

/**
 * The focused element, as a person would name it: a dialog as "dialog", a list by its active
 * row's title, a group row by its name, a field by its id, else its accessible name, its label or
 * its text; "body" for none.
 */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    if (el.getAttribute("role") === "dialog") return "dialog";
    if (el.getAttribute("role") === "listbox") {
      const row = document.getElementById(el.getAttribute("aria-activedescendant") ?? "");
      return `list: ${row?.querySelector("b")?.textContent ?? "?"}`;
    }
    if (el.hasAttribute("data-gid")) return `group: ${el.querySelector(".n").textContent}`;
    if (el.type === "radio") return `radio: ${el.value}`;
    if (el.id) return `#${el.id}`;
    return el.getAttribute("aria-label") ?? el.labels?.[0]?.textContent.trim() ?? el.textContent.trim();
  });

/** Asserts that the focus comes to `want` once what an answer of the backend draws has settled. */
async function focusComes(page, want, what) {
  const deadline = Date.now() + 5000;
  let now = await focused(page);
  while (now !== want && Date.now() < deadline) {
    await page.waitForTimeout(50);
    now = await focused(page);
  }
  same(now, want, what);
}

/** Presses `key` and returns where the focus went; `times` presses give every stop on the way. */
async function press(page, key, times = 1) {
  const stops = [];
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    stops.push(await focused(page));
  }
  return times === 1 ? stops[0] : stops;
}

/** The English demonstration on its lock screen, with the file prompts answered by `paths` in turn. */
async function lockScreen(browser, url, paths = []) {
  const page = await browser.newPage({ locale: "en-US", viewport: { width: 1280, height: 800 } });
  const answers = [...paths];
  page.on("dialog", (d) => void d.accept(d.type() === "prompt" ? answers.shift() ?? d.defaultValue() : undefined));
  await page.goto(url + "/?demo=en");
  await page.waitForSelector(".recent-list");
  await page.waitForFunction(() => document.activeElement?.id === "mp");
  return page;
}

async function unlock(page) {
  await page.keyboard.type(DEMO_PASSWORD);
  await page.keyboard.press("Enter");
  await page.waitForSelector("[data-screen=workspace] .rows .row");
  await focusComes(page, "Search the vault", "after the unlock: the search field");
}

/** Whether the workspace or lock screen behind the dialogs is inert now. */
const behindInert = (page) => page.evaluate(() => !!document.querySelector("[data-screen] > aside")?.closest("[inert]"));
const dialogs = (page) => page.locator("[role=dialog]").count();

check("keys: the lock screen's dialogs take, hold and give back the focus; Enter submits Create vault and Import step 1", async ({ browser, url }) => {
  // The create dialog's prompt takes the proposed file, the import's names another vault.
  const page = await lockScreen(browser, url, [null, "/demo/Old.kdbx"]);
  same(await press(page, "Tab", 5), ["Show password", "Choose key file…", "Open another vault", "Import KeePass file", "Create new vault"],
    "Tab from the password field (the disabled Unlock button is passed over)");

  // Create vault: the first field takes the focus, Tab cycles, Escape gives it back.
  same(await press(page, "Enter"), "#vn", "opened");
  same(await behindInert(page), true, "the lock screen behind the dialog is inert");
  same(await press(page, "Tab", 7), ["Choose where to save…", "#np1", "Show password", "#np2", "Show password", "Cancel", "Close"],
    "Tab through the dialog, round to its first control");
  same(await press(page, "Shift+Tab"), "Cancel", "Shift+Tab from the first control goes to the last");
  same(await press(page, "Escape"), "Create new vault", "closed: the focus is back on the opener");
  same([await dialogs(page), await behindInert(page)], [0, false], "after Escape");

  // Enter in a field does nothing while the primary button is disabled, and creates once it is enabled.
  await press(page, "Enter");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("Family");
  same(await press(page, "Tab"), "Choose where to save…", "the file button");
  await page.keyboard.press("Enter");
  await page.waitForSelector(".modal .keyfile.chosen");
  same(await focused(page), "Family.kdbx", "after the file prompt: the button names the file");
  same(await press(page, "Tab"), "#np1", "new password");
  await page.keyboard.type("correct horse battery");
  same(await press(page, "Enter"), "#np1", "Enter with the password not repeated: the focus stays");
  same(await press(page, "Tab", 2), ["Show password", "#np2"], "repeat field");
  await page.keyboard.type("correct horse battery");
  // The pair reports the password once both fields agree; then Enter creates.
  await page.waitForFunction(() => !document.querySelector(".modal footer .btn.primary").disabled);
  await page.keyboard.press("Enter");
  await page.waitForSelector("[data-screen=workspace]");
  same(await page.locator(".side .brand small").textContent(), "Family.kdbx", "the new vault is open");
  await focusComes(page, "Search the vault", "after creating: the search field");

  // Import step 1: Enter in the password field reads the file; step 2 keeps the focus in the dialog.
  await page.keyboard.press("Control+l");
  await page.waitForSelector("[data-screen=lock]");
  await page.waitForFunction(() => document.activeElement?.id === "mp");
  same(await press(page, "Tab", 4), ["Show password", "Choose key file…", "Open another vault", "Import KeePass file"], "to the import link");
  same(await press(page, "Enter"), "#ip", "opened on the password field");
  same(await press(page, "Shift+Tab"), "Choose .kdbx file…", "the file button before it");
  await page.keyboard.press("Enter");
  await page.waitForSelector(".modal .keyfile.chosen");
  same(await press(page, "Tab"), "#ip", "back to the password");
  same(await press(page, "Enter"), "#ip", "Enter before a password: the focus stays");
  await page.keyboard.type(DEMO_PASSWORD);
  await page.keyboard.press("Enter");
  await page.waitForSelector(".modal .stats");
  await focusComes(page, "radio: open", "step 2: the chosen way to import");
  same(await press(page, "Escape"), "Import KeePass file", "closed: back on the opener");
  await page.close();
});

check("keys: the workspace after the unlock, the list as one Tab stop and its keys, the tree's expand control", async ({ browser, url }) => {
  const page = await lockScreen(browser, url);
  await unlock(page);
  const titles = await page.locator(".rows .row b").allTextContents();
  same(await press(page, "Tab", 3), ["New entry", `list: ${titles[0]}`, "Edit"], "Tab: the whole list is one stop");
  same(await press(page, "Shift+Tab"), `list: ${titles[0]}`, "Shift+Tab back into the list");

  /** The active row: its title, whether it is the selected one, and whether it lies in the list's view. */
  const active = () =>
    page.evaluate(() => {
      const list = document.querySelector(".rows");
      const row = document.getElementById(list.getAttribute("aria-activedescendant"));
      const box = row.getBoundingClientRect();
      const view = list.getBoundingClientRect();
      return [row.querySelector("b").textContent, row.getAttribute("aria-selected"), box.top >= view.top && box.bottom <= view.bottom];
    });
  const last = titles.length - 1;
  for (const [key, index] of [["ArrowDown", 1], ["ArrowDown", 2], ["ArrowUp", 1], ["End", last], ["ArrowDown", last], ["Home", 0],
    ["ArrowUp", 0], ["PageDown", last], ["PageUp", 0]]) {
    same(await press(page, key), `list: ${titles[index]}`, `${key}: focus stays on the list`);
    same(await active(), [titles[index], "true", true], `${key}: the active row, selected and in view`);
  }
  const ring = await page.evaluate(() => getComputedStyle(document.querySelector(".rows .row.active")).outlineStyle);
  same(ring, "solid", "the active row's focus ring");

  // The weak password's banner reads as one sentence.
  await press(page, "Home");
  await press(page, "ArrowDown", titles.indexOf("Netflix"));
  await page.locator(".entry-view .banner", { hasText: "weak" }).waitFor();
  same(await page.locator(".entry-view .banner", { hasText: "weak" }).innerText(), "This password is weak. Consider generating a new one in Edit.",
    "the weak-password banner");

  // Backwards from the search field through the side bar to the first group with subgroups.
  await page.keyboard.press("Control+k");
  same(await press(page, "Shift+Tab", 8), ["Switch to dark mode", "Lock vault", "Settings", "Password health", "group: Recycle Bin", "group: Servers", "group: Work",
    "Collapse Work"],
    "Shift+Tab from the search field");
  const shown = () => page.locator("[data-gid] .n").allTextContents();
  same(await press(page, "Enter"), "Expand Work", "Enter collapses; the control keeps the focus");
  same((await shown()).includes("Servers"), false, "Servers hidden");
  same(await press(page, "Space"), "Collapse Work", "Space expands");
  same((await shown()).includes("Servers"), true, "Servers shown again");
  await page.close();
});

check("keys: Settings and the entry editor hold the focus; Add field and removing a field move it", async ({ browser, url }) => {
  const page = await lockScreen(browser, url);
  await unlock(page);
  same(await press(page, "Shift+Tab", 3), ["Switch to dark mode", "Lock vault", "Settings"], "to the settings button");
  same(await press(page, "Enter"), "dialog", "Settings: the dialog itself, it opens on no field");
  same(await behindInert(page), true, "the workspace behind is inert");
  same(await press(page, "Tab"), "Close", "first control");
  same(await press(page, "Shift+Tab"), "Save now", "Shift+Tab goes round to the last");
  same(await press(page, "Tab"), "Close", "and Tab round to the first");
  same(await press(page, "Escape"), "Settings", "closed: back on the opener");

  // The editor of the selected entry, from the list.
  await page.keyboard.press("Control+k");
  await press(page, "Tab", 2);
  await page.keyboard.press("Control+e");
  await page.waitForSelector("#e-title");
  same(await focused(page), "#e-title", "the editor opens on its title");
  same(await press(page, "Shift+Tab", 4), ["Close", "Save", "Cancel", "Add field"], "Shift+Tab round through the footer to Add field");
  same(await press(page, "Enter"), "Field name", "Add field: the new row's name");
  await page.keyboard.type("first");
  same(await press(page, "Tab", 4), ["Field value", "Protected", "Remove field", "Add field"], "along the row");
  same(await press(page, "Enter"), "Field name", "a second row's name");
  await page.keyboard.type("second");
  const names = () => page.locator(".custom-field .name input").evaluateAll((inputs) => inputs.map((i) => i.value));
  same(await press(page, "Shift+Tab"), "Remove field", "the first row's remove button");
  same(await press(page, "Enter"), "Field name", "removed: the row that took its place");
  same([await names(), await page.evaluate(() => document.activeElement.value)], [["second"], "second"], "what is left");
  same(await press(page, "Tab", 3), ["Field value", "Protected", "Remove field"], "to its remove button");
  same(await press(page, "Enter"), "Add field", "the last row removed: the add button");
  same(await names(), [], "no rows");
  same(await press(page, "Escape"), `list: ${await page.locator(".rows .row.on b").textContent()}`, "closed: back on the list");
  await page.close();
});
