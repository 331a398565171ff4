// Browser checks of the vault workspace in demonstration mode: the group tree, search, the
// health report, the group dialogs, dragging a group, the compact layout, and screenshots.
import path from "node:path";

/**
 * A stand-in for the window shell with an open vault far longer than the window: `entries`
 * entries in one group and `groups` groups in the tree; it records the calls it gets.
 */
function longVaultShell({ entries, groups }) {
  const calls = [];
  const pad = (i) => String(i).padStart(4, "0");
  const rows = Array.from({ length: entries }, (_, i) => ({
    id: `e${i}`, groupId: "g0", groupPath: ["Group 0000"], title: `Entry ${pad(i)}`, username: `user${i}@example.org`,
    url: "", tags: [], hasTotp: false, attachmentCount: 0, modified: null, inRecycleBin: false,
  }));
  const children = Array.from({ length: groups }, (_, i) => ({
    id: `g${i}`, name: `Group ${pad(i)}`, entryCount: i === 0 ? entries : 0, totalCount: i === 0 ? entries : 0, isRecycleBin: false, children: [],
  }));
  const tree = { id: "root", name: "Long", entryCount: 0, totalCount: entries, isRecycleBin: false, children };
  const status = {
    unlocked: true, path: "/home/me/Long.kdbx", unsaved: false,
    info: { name: "Long", format: "KDBX 4.1", savesAs: "KDBX 4.1", formatChangesOnSave: false, kdf: "Argon2id", kdfWeak: false,
      cipher: "AES-256", groups, entries, entriesInRecycleBin: 0, entriesWithTotp: 0, attachments: 0 },
  };
  const answers = {
    vault_status: () => status,
    settings_get: () => ({ autoLockMinutes: 5, clipboardClearSeconds: 30, groupSort: "name", quickUnlock: false, recent: [] }),
    groups: () => tree,
    entries: ({ query }) => (query ? rows.filter((r) => r.title.includes(query)) : rows),
    entry_get: ({ id }) => ({ summary: rows.find((r) => r.id === id), hasPassword: true, passwordBits: 80, passwordStrength: "Strong",
      notes: "", customFields: [], attachments: [], historyCount: 0, created: null, expires: null }),
    entry_copy: () => 30,
  };
  window.__shellCalls = calls;
  window.__QUILLMAR_SHELL__ = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      return cmd in answers ? answers[cmd](args) : null;
    },
    transformCallback: () => 0,
    unregisterCallback: () => {},
  };
}

export default function register({ check, unlockDemo, expectEqual, shots }) {
  /** The English demonstration vault opened, or the Portuguese one with `pt`. */
  async function openWorkspace(browser, url, { theme, pt, ...options } = {}) {
    const page = await browser.newPage({ locale: pt ? "pt-PT" : "en-US", viewport: { width: 1280, height: 760 }, ...options });
    if (theme) await page.addInitScript((c) => localStorage.setItem("quillmar.theme", c), theme);
    await page.goto(url + (pt ? "/" : "/?demo=en"));
    await page.waitForSelector("[data-screen=lock]");
    await unlockDemo(page);
    await page.waitForSelector("[data-gid]", { state: "attached" });
    return page;
  }
  const groupNames = (page) => page.locator("nav.groups button.nav .n").allTextContents();
  const rowTitles = (page) => page.locator(".rows .row b").allTextContents();
  const groupRow = (page, name) => page.locator("[data-gid]", { has: page.locator(".n", { hasText: new RegExp(`^${name}$`) }) });

  check("workspace: tree, group filter, search with Escape, and keyboard selection", async ({ browser, url }) => {
    const page = await openWorkspace(browser, url);
    expectEqual(await groupNames(page), ["All entries", "Banking", "Email", "Work", "Servers", "Recycle Bin"], "tree");
    expectEqual(await page.locator(".meta .mh").textContent(), "All entries · 7", "heading");
    await groupRow(page, "Email").click();
    await page.waitForFunction(() => document.querySelectorAll(".rows .row").length === 2);
    expectEqual(await rowTitles(page), ["Gmail", "Outlook"], "Email rows");
    await page.keyboard.press("Control+k");
    await page.keyboard.type("git");
    await page.waitForFunction(() => document.querySelector(".meta .mh")?.textContent === 'Results for "git" · 1');
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.querySelectorAll(".rows .row").length === 2);
    await page.keyboard.press("ArrowDown");
    expectEqual(await page.locator(".rows .row.on b").textContent(), "Outlook", "selected after ArrowDown");
    await page.close();
  });

  check("workspace: a list far longer than the window draws only its rows in view; keys and search work in it", async ({ browser, url }) => {
    const page = await browser.newPage({ locale: "en-US", viewport: { width: 1280, height: 760 } });
    await page.addInitScript(longVaultShell, { entries: 2000, groups: 300 });
    await page.goto(url + "/");
    await page.waitForSelector(".rows .row.on");
    expectEqual(await page.locator(".meta .mh").textContent(), "All entries · 2000", "heading");
    const drawn = await page.locator(".rows .row").count();
    if (drawn < 10 || drawn > 60) throw new Error(`${drawn} entry rows drawn`);
    const groupsDrawn = await page.locator("[data-gid]").count();
    if (groupsDrawn < 5 || groupsDrawn > 60) throw new Error(`${groupsDrawn} group rows drawn`);
    const rows = page.locator(".rows");
    const selected = page.locator(".rows .row.on");
    /** The selected row's title, place in the list, and whether it lies wholly inside the list's view. */
    const selection = () =>
      page.evaluate(() => {
        const list = document.querySelector(".rows").getBoundingClientRect();
        const row = document.querySelector(".rows .row.on");
        const box = row.getBoundingClientRect();
        return [row.querySelector("b").textContent, row.getAttribute("aria-posinset"), row.getAttribute("aria-setsize"),
          document.querySelector(".rows").getAttribute("aria-activedescendant") === row.id, box.top >= list.top && box.bottom <= list.bottom];
      });

    // From the search field, the arrows walk past the rows first drawn; the selected one stays in view.
    await page.keyboard.press("Control+k");
    for (let i = 0; i < 40; i++) await page.keyboard.press("ArrowDown");
    expectEqual(await selection(), ["Entry 0040", "41", "2000", true, true], "after 40 × ArrowDown in the search field");
    await selected.click();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowUp");
    expectEqual(await selection(), ["Entry 0037", "38", "2000", true, true], "after 3 × ArrowUp in the list");
    await selected.click();
    await page.keyboard.press("Control+c");
    const copies = await page.evaluate(() => window.__shellCalls.filter((c) => c.cmd === "entry_copy").map((c) => c.args));
    expectEqual(copies, [{ id: "e37", field: "password" }], "Ctrl+C copies the selected entry");

    // Scrolled far away, the active and selected row stays drawn, once, and the list keeps the focus.
    await rows.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
    await page.waitForSelector('.rows .row >> text="Entry 1000"');
    expectEqual(await page.evaluate(() => [document.querySelectorAll("#row-e37").length, document.activeElement?.getAttribute("role"),
      document.activeElement?.getAttribute("aria-activedescendant")]), [1, "listbox", "row-e37"], "the active row while scrolled away");

    // Scrolled to its end, the list draws its last rows; the tree likewise.
    await rows.evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForSelector('.rows .row >> text="Entry 1999"');
    // The rows drawn now took the elements of rows that left the view: each shows the entry of its
    // place, and those of neighbouring places stand one under the other.
    const atEnd = await page.evaluate(() =>
      [...document.querySelectorAll(".rows .row")].map((r) => [
        Number(r.getAttribute("aria-posinset")), r.querySelector("b").textContent, r.getBoundingClientRect().top]),
    );
    expectEqual(atEnd.filter(([n, title]) => title !== `Entry ${String(n - 1).padStart(4, "0")}`), [],
      "each drawn row shows the entry of its place");
    const tops = new Map(atEnd.map(([n, , top]) => [n, top]));
    const steps = new Set(atEnd.filter(([n]) => tops.has(n - 1)).map(([n, , top]) => Math.round(top - tops.get(n - 1))));
    expectEqual([steps.size, [...steps][0] > 40], [1, true], "neighbouring rows one under the other, a row apart");
    await page.locator(".side .tree").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.waitForSelector('[data-gid="g299"]');

    // A search narrows the list to its results, where the arrows move on from the first one.
    await page.keyboard.press("Control+k");
    await page.keyboard.type("Entry 19");
    await page.waitForFunction(() => document.querySelector(".meta .mh").textContent === 'Results for "Entry 19" · 100');
    await page.waitForSelector('.rows .row.on >> text="Entry 1900"');
    await page.keyboard.press("ArrowDown");
    expectEqual(await selection(), ["Entry 1901", "2", "100", true, true], "ArrowDown among the results");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.querySelector(".meta .mh").textContent === "All entries · 2000");
    expectEqual((await selection()).slice(0, 2), ["Entry 1901", "1902"], "the selection kept in the whole list");
    expectEqual((await selection())[4], true, "and scrolled into view");

    // In the compact layout, showing the entry hides the list, which keeps only a window of rows.
    await page.setViewportSize({ width: 700, height: 760 });
    await page.waitForSelector(".app.compact.pane-detail");
    await page.waitForTimeout(300);
    const hidden = await page.locator(".rows .row").count();
    if (hidden > 60) throw new Error(`${hidden} entry rows drawn in the hidden list`);
    // Shown again, the list draws the rows where it stands.
    await page.getByRole("button", { name: "Back to list" }).click();
    await page.waitForSelector(".app.compact.pane-list");
    await page.waitForFunction(() => {
      const list = document.querySelector(".rows").getBoundingClientRect();
      return [...document.querySelectorAll(".rows .row")].some((r) => {
        const box = r.getBoundingClientRect();
        return box.bottom > list.top && box.top < list.bottom;
      });
    }, null, { timeout: 3000 });
    await page.close();
  });

  check("workspace: the health report opens an entry; group add, move up and drag", async ({ browser, url }) => {
    const page = await openWorkspace(browser, url);
    await page.getByRole("button", { name: "Password health" }).click();
    await page.waitForSelector(".health-row");
    expectEqual(await page.locator(".score").getAttribute("aria-label"), "Score 85 out of 100", "score");
    expectEqual(await page.locator(".health-chips .chip").allTextContents(), ["All · 1", "Weak · 1"], "chips");
    await page.locator(".health-row").click();
    await page.waitForSelector(".scrim", { state: "detached" });
    expectEqual(await page.locator(".rows .row.on b").textContent(), "Netflix", "entry from the report");

    await page.getByRole("button", { name: "New group" }).click();
    await page.getByLabel("Group name").fill("Travel");
    await page.keyboard.press("Enter");
    await page.waitForSelector('[data-gid].on >> text="Travel"');
    expectEqual(await groupNames(page), ["All entries", "Banking", "Email", "Travel", "Work", "Servers", "Recycle Bin"], "after add");

    await page.getByRole("button", { name: "Move group up" }).click();
    await page.waitForSelector('.toast >> text="Group order: manual (you can switch back to A–Z in the sidebar)"');
    expectEqual(await page.locator(".sortbtn").textContent(), "Manual", "sort after a move");
    expectEqual(await groupNames(page), ["All entries", "Banking", "Travel", "Email", "Work", "Servers", "Recycle Bin"], "after move up");

    // Drag Travel onto the middle of Work: it goes inside.
    const from = await groupRow(page, "Travel").boundingBox();
    const to = await groupRow(page, "Work").boundingBox();
    await page.mouse.move(from.x + 40, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + from.height / 2 + 10, { steps: 3 });
    await page.mouse.move(to.x + 40, to.y + to.height / 2, { steps: 5 });
    expectEqual(await groupRow(page, "Work").getAttribute("class"), "nav drop-inside", "drop target");
    await page.mouse.up();
    await page.waitForFunction(() => [...document.querySelectorAll("[data-gid] .n")].map((n) => n.textContent).join() === "Banking,Email,Work,Servers,Travel,Recycle Bin");
    expectEqual(await groupRow(page, "Travel").evaluate((el) => el.style.paddingLeft), "24px", "Travel is a subgroup");
    await page.close();
  });

  check("workspace: one pane at a time at 720 px, three columns at 721 px", async ({ browser, url }) => {
    const page = await openWorkspace(browser, url, { viewport: { width: 720, height: 760 } });
    const app = () => page.locator("[data-screen=workspace]").getAttribute("class");
    expectEqual(await app(), "app compact pane-list", "compact");
    await page.locator(".chips .chip", { hasText: "Email" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".rows .row").length === 2);
    await page.locator(".rows .row").first().click();
    expectEqual(await app(), "app compact pane-detail", "after a row");
    expectEqual(await page.locator(".list").isVisible(), false, "list hidden");
    await page.setViewportSize({ width: 721, height: 760 });
    await page.waitForFunction(() => document.querySelector("[data-screen=workspace]").className === "app");
    await page.close();
  });

  check("workspace, health report and group dialog in both themes, in screenshots", async ({ browser, url }) => {
    for (const theme of ["light", "dark"]) {
      const page = await openWorkspace(browser, url, { theme, pt: true });
      await page.evaluate(() => document.fonts.ready);
      await groupRow(page, "Trabalho").click();
      await page.mouse.move(5, 5);
      await page.screenshot({ path: path.join(shots, `ui-workspace-${theme}.png`), animations: "disabled" });
      await page.getByRole("button", { name: "Mover grupo", exact: true }).click();
      await page.waitForSelector(".modal");
      await page.screenshot({ path: path.join(shots, `ui-workspace-move-group-${theme}.png`), animations: "disabled" });
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Saúde das passwords" }).click();
      await page.waitForSelector(".health-row");
      await page.screenshot({ path: path.join(shots, `ui-workspace-health-${theme}.png`), animations: "disabled" });
      await page.close();
    }
    const small = await openWorkspace(browser, url, { pt: true, viewport: { width: 390, height: 760 } });
    await small.screenshot({ path: path.join(shots, "ui-workspace-compact.png") });
    await small.close();
  });
}
