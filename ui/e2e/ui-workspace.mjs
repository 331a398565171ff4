// Browser checks of the vault workspace in demonstration mode: the group tree, search, the
// health report, the group dialogs, dragging a group, the compact layout, and screenshots.
import path from "node:path";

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
