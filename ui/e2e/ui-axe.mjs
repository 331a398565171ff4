// axe-core's default rules over the lock screen, the workspace, the entry editor, the settings
// and the health report, in both themes. The only findings allowed are those where the
// interface's fixed texts and palette decide (each listed below with why); any other fails.
import axe from "axe-core";
import { check } from "./checks.mjs";

const DEMO_PASSWORD = process.env.VITE_DEMO_PASSWORD ?? "demo1234";

/** The faint caption colour of each theme, the error red and the warning orange. */
const FAINT = ["#9b99a3", "#6c6a78"];
const ERR = ["#e0313f", "#ff5d6c"];
const WARN = ["#f2600c", "#ff8a4c"];

/** Findings that the fixed design decides: the rule, the element, and the foreground colour where it matters. */
const FIXED = [
  { rule: "meta-viewport", where: /^meta\[name="viewport"\]$/, why: "the page's viewport has a maximum scale of 1.0" },
  { rule: "label-content-name-mismatch", where: /^\.sortbtn$/, why: "the sort button reads A–Z and is named by its longer text" },
  { rule: "color-contrast", where: /(^|[ >])\.(k|eyebrow)$/, fg: FAINT, why: "captions and small-caps labels are in the faint grey" },
  { rule: "color-contrast", where: /\.meter.* > span$/, fg: [...WARN, ...ERR], why: "the strength label is in its class colour" },
  { rule: "color-contrast", where: /^\.danger$/, fg: ERR, why: "a danger button's text is in the error red" },
  { rule: "color-contrast", where: /^\.tag$/, fg: ERR, why: "a weak or empty password's tag is the error red on its tint" },
];

function fixed(rule, node) {
  const where = node.target.join(" ");
  const fg = node.any.find((a) => a.data?.fgColor)?.data.fgColor;
  return FIXED.some((f) => f.rule === rule && f.where.test(where) && (!f.fg || f.fg.includes(fg)));
}

/** The findings on the page now that the fixed design does not account for. */
async function findings(page, screen) {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: axe.source });
  // Toasts and transitions settle first: a half-faded element reads as too light.
  await page.waitForSelector(".toast", { state: "detached" });
  await page.evaluate(() => document.fonts.ready);
  await page.waitForTimeout(300);
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations);
  return violations.flatMap((v) =>
    v.nodes.filter((n) => !fixed(v.id, n)).map((n) => `${screen}: ${v.id} at ${n.target.join(" ")}: ${n.failureSummary.replace(/\s+/g, " ")}`),
  );
}

check("axe: lock screen, workspace, editor, settings and health report in both themes, no finding of ours", async ({ browser, url }) => {
  const found = [];
  for (const theme of ["light", "dark"]) {
    const page = await browser.newPage({ locale: "en-US", viewport: { width: 1280, height: 800 } });
    await page.addInitScript((c) => localStorage.setItem("quillmar.theme", c), theme);
    await page.goto(url + "/?demo=en");
    await page.waitForSelector(".recent-list");
    found.push(...(await findings(page, `${theme} lock screen`)));

    await page.locator("#mp").fill(DEMO_PASSWORD);
    await page.keyboard.press("Enter");
    // The weak entry shows the strength meter, its banner and every field kind of the view.
    await page.locator(".rows .row", { hasText: "Netflix" }).click();
    await page.waitForSelector(".entry-view .banner");
    found.push(...(await findings(page, `${theme} workspace`)));

    await page.locator(".entry-view .top .btn", { hasText: "Edit" }).click();
    await page.waitForSelector("#e-title");
    found.push(...(await findings(page, `${theme} editor`)));
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.waitForSelector(".modal .bridge");
    found.push(...(await findings(page, `${theme} settings`)));
    await page.keyboard.press("Escape");

    await page.getByRole("button", { name: "Password health" }).click();
    await page.waitForSelector(".health-row");
    found.push(...(await findings(page, `${theme} health report`)));
    await page.close();
  }
  if (found.length > 0) throw new Error(`${found.length} findings:\n${found.join("\n")}`);
});
