// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import type { HealthReport } from "../src/backend/types";
import { HealthReportDialog, scoreClass } from "../src/screens/HealthReportDialog";
import { $, $$, click, fakeShell, flush, healthItem, mount, named, summary, unmount } from "./ui-workspace-harness";

afterEach(unmount);

const fine: HealthReport = { total: 4, weak: 0, reused: 0, old: 0, expired: 0, empty: 0, score: 100, items: [] };

const troubled: HealthReport = {
  total: 6, weak: 1, reused: 3, old: 0, expired: 1, empty: 1, score: 16,
  items: [
    healthItem(summary("e1", "Mail", { username: "ann" }), ["reused", "expired"], 2),
    healthItem(summary("e2", "Bank", { url: "https://bank.example" }), ["weak", "reused"], 2),
    healthItem(summary("e3", "Shop"), ["reused"], 2),
    healthItem(summary("e4", "", { groupPath: ["Personal", "Email"] }), ["empty"]),
  ],
};

async function show(report: HealthReport | Error) {
  const onOpen = vi.fn();
  const calls = fakeShell(({ cmd }) => {
    if (cmd !== "health") return null;
    if (report instanceof Error) throw report;
    return report;
  });
  mount(<HealthReportDialog onClose={() => {}} onOpen={onOpen} />);
  expect($(".body")!.textContent).toBe("Analyzing…");
  await flush();
  return { onOpen, calls };
}

const chips = () => $$(".health-chips .chip").map((c) => c.textContent);
const listed = () => $$(".health-row b").map((b) => b.textContent);

describe("health report", () => {
  it.each([
    [100, "good"],
    [80, "good"],
    [79, "mid"],
    [50, "mid"],
    [49, "bad"],
    [0, "bad"],
  ])("score %d has the %s ring", (score, cls) => {
    expect(scoreClass(score)).toBe(cls);
  });

  it("a healthy vault: full score, all good, one chip and an empty list", async () => {
    await show(fine);
    expect($(".score")!.className).toBe("score good");
    expect($(".score")!.getAttribute("aria-label")).toBe("Score 100 out of 100");
    expect($(".health-top > div:last-child b")!.textContent).toBe("All good.");
    expect(chips()).toEqual(["All · 0"]);
    expect(listed()).toEqual([]);
  });

  it("lists the problems with their tags, chips in fixed order without empty kinds", async () => {
    const { calls } = await show(troubled);
    expect($(".score")!.className).toBe("score bad");
    expect($(".health-top > div:last-child b")!.textContent).toBe("4 of 6 entries need attention.");
    expect(chips()).toEqual(["All · 4", "Weak · 1", "Reused · 3", "Expired · 1", "No password · 1"]);
    expect($$(".health-row").map((r) => [r.querySelector("small")!.textContent, [...r.querySelectorAll(".tag")].map((x) => x.textContent)])).toEqual([
      ["ann", ["Reused (3×)", "Expired"]],
      ["https://bank.example", ["Weak", "Reused (3×)"]],
      ["", ["Reused (3×)"]],
      ["Personal / Email", ["No password"]],
    ]);
    expect(listed()[3]).toBe("(untitled)");
    expect($$(".health-row .tag")[1].className).toBe("tag issue-expired");
    expect(named(calls, "health")).toHaveLength(1);
  });

  it("filters by chip without asking again, and a row opens its entry", async () => {
    const { onOpen, calls } = await show(troubled);
    click($$(".health-chips .chip")[2]);
    expect(listed()).toEqual(["Mail", "Bank", "Shop"]);
    expect($(".health-chips .chip.on")!.textContent).toBe("Reused · 3");
    expect($$(".health-row")[1].querySelectorAll(".tag")).toHaveLength(2);
    click($$(".health-chips .chip")[0]);
    expect(listed()).toHaveLength(4);
    click($$(".health-row")[1]);
    expect(onOpen).toHaveBeenCalledWith("e2");
    expect(named(calls, "health")).toHaveLength(1);
  });

  it("a failed query shows the application's message alone", async () => {
    await show(new Error("the vault is locked"));
    expect($("[role=alert]")!.textContent).toBe("the vault is locked");
    expect($(".score")).toBeNull();
    expect($(".health-chips")).toBeNull();
  });
});
