// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { EntryDetail, TotpCode } from "../src/backend/types";
import { applyLanguage } from "../src/i18n/i18n";
import { EntryView, formatSize, formatTotp } from "../src/screens/EntryView";
import { markRecoveryCode, parseRecoveryCodes, recoveryCode, recoveryFieldName } from "../src/backend/recovery";
import { $, $$, button, click, deferred, draw, flush, setUpScreens, shell, text, toasts, type Answer } from "./ui-entry-harness";

setUpScreens();

function detail(id: string, more: Partial<EntryDetail> = {}, summary: Partial<EntryDetail["summary"]> = {}): EntryDetail {
  return {
    summary: {
      id, groupId: "g", groupPath: ["Work", "Dev"], title: `Title ${id}`, username: `user-${id}`, url: "https://example.com",
      tags: [], hasTotp: false, attachmentCount: 0, modified: null, inRecycleBin: false, ...summary,
    },
    hasPassword: true, passwordBits: 80, passwordStrength: "Strong", notes: "", customFields: [], attachments: [],
    historyCount: 0, created: null, expires: null, ...more,
  };
}

/** The view's commands answered from per-entry details; `more` answers the rest. */
function backend(details: Record<string, EntryDetail>, more: Answer = () => null) {
  return shell((cmd, args) => {
    if (cmd === "entry_get") return details[args.id];
    if (cmd === "entry_reveal") return `${args.field} of ${args.id}`;
    if (cmd === "entry_copy") return 30;
    return more(cmd, args);
  });
}

const passwordText = () => text("[data-testid=password]");

describe("EntryView secrets", () => {
  it("reveals on demand and masks again 30 s after the last reveal, and at once for another entry", async () => {
    vi.useFakeTimers();
    backend({ a: detail("a", { customFields: [{ key: "PIN", value: null, protected: true }] }), b: detail("b") });
    const view = (id: string) => <EntryView id={id} version={0} onEdit={() => {}} onChanged={() => {}} />;
    draw(view("a"));
    await flush();
    expect(passwordText()).toBe("•".repeat(16));
    click(button("Show password"));
    await flush();
    expect(passwordText()).toBe("password of a");
    await act(async () => vi.advanceTimersByTime(20_000));
    click(button("Show PIN"));
    await flush();
    expect($$(".val.pw").map((e) => e.textContent)).toEqual(["password of a", "custom:PIN of a"]);
    await act(async () => vi.advanceTimersByTime(29_000));
    expect(passwordText()).toBe("password of a");
    await act(async () => vi.advanceTimersByTime(1_000));
    expect($$(".val.pw").map((e) => e.textContent)).toEqual(["•".repeat(16), "•".repeat(8)]);

    click(button("Show password"));
    await flush();
    draw(view("b"));
    expect(passwordText()).toBe("•".repeat(16));
  });

  it("keeps custom fields named like the entry's own fields apart, each row with its own value", async () => {
    const own = ["password", "username", "totp", "recovery:0"];
    const sh = backend({ a: detail("a", { customFields: own.map((key) => ({ key, value: null, protected: true })) }) });
    draw(<EntryView id="a" version={0} onEdit={() => {}} onChanged={() => {}} />);
    await flush();
    // Two buttons read "Show password": the entry's own first, then the custom field's.
    const shows = $$("button").filter((b) => b.getAttribute("aria-label") === "Show password");
    expect(shows).toHaveLength(2);
    shows.forEach((b) => click(b));
    await flush();
    expect(sh.of("entry_reveal")).toEqual([{ id: "a", field: "password" }, { id: "a", field: "custom:password" }]);
    expect($$(".val.pw").map((e) => e.textContent)).toEqual(["password of a", "custom:password of a", ...["•".repeat(8)].flatMap((b) => [b, b, b])]);
    // The custom rows come after the entry's own, whose copy buttons may read the same.
    for (const key of own.slice(1)) click($$("button").filter((b) => b.getAttribute("aria-label") === `Copy ${key}`).at(-1)!);
    await flush();
    expect(sh.of("entry_copy").map((a) => a.field)).toEqual(own.slice(1).map((key) => `custom:${key}`));
  });

  it("drops reveal, copy and entry replies that arrive after the user moved to another entry", async () => {
    const slow = { reveal: deferred<string>(), copy: deferred<number>(), entry: deferred<EntryDetail>() };
    const sh = shell((cmd, args) => {
      if (cmd === "entry_get") return args.id === "c" ? slow.entry.promise : detail(args.id);
      if (cmd === "entry_reveal") return args.id === "a" ? slow.reveal.promise : "secret of b";
      if (cmd === "entry_copy") return slow.copy.promise;
      return null;
    });
    const view = (id: string) => <EntryView id={id} version={0} onEdit={() => {}} onChanged={() => {}} />;
    draw(view("a"));
    await flush();
    click(button("Show password"));
    click(button("Copy password"));
    draw(view("c"));
    draw(view("b"));
    await flush();
    slow.reveal.resolve("secret of a");
    slow.copy.resolve(30);
    slow.entry.resolve(detail("c"));
    await flush();
    expect(text("h2")).toBe("Title b");
    expect(passwordText()).toBe("•".repeat(16));
    expect(toasts()).toEqual([]);
    click(button("Show password"));
    await flush();
    expect(passwordText()).toBe("secret of b");
    expect(sh.of("entry_reveal")).toEqual([{ id: "a", field: "password" }, { id: "b", field: "password" }]);
  });

  it("copies through the application and says when the clipboard is cleared", async () => {
    const sh = backend({ a: detail("a") });
    draw(<EntryView id="a" version={0} onEdit={() => {}} onChanged={() => {}} />);
    await flush();
    expect(button("Copy password").title).toBe("Copy password (Ctrl+C)");
    click(button("Copy username"));
    await flush();
    expect(sh.of("entry_copy")).toEqual([{ id: "a", field: "username" }]);
    expect(toasts()).toEqual(["Username copied · cleared in 30 s"]);
  });
});

describe("EntryView website", () => {
  it("opens the address through the opener, from the button and from the link, never by following it", async () => {
    const sh = backend({ a: detail("a", {}, { url: "HTTPS://Example.com/a" }) });
    draw(<EntryView id="a" version={0} onEdit={() => {}} onChanged={() => {}} />);
    await flush();
    const link = $("a.val.link") as HTMLAnchorElement;
    expect(link.getAttribute("href")).toBe("https://Example.com/a");
    const press = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => {
      link.dispatchEvent(press);
    });
    expect(press.defaultPrevented).toBe(true);
    click(button("Open website"));
    await vi.waitFor(() => expect(sh.of("plugin:opener|open_url")).toHaveLength(2));
    expect(sh.of("plugin:opener|open_url")).toEqual([{ url: "https://Example.com/a" }, { url: "https://Example.com/a" }]);
  });
});

describe("EntryView one-time code", () => {
  it("refreshes each second, shows the code in groups and the share of the period left", async () => {
    vi.useFakeTimers();
    const codes: TotpCode[] = [
      { code: "123456", remaining: 12, period: 30 },
      { code: "12345678", remaining: 11, period: 0 },
    ];
    const sh = backend({ a: detail("a", {}, { hasTotp: true }), b: detail("b") }, (cmd) => (cmd === "entry_totp" ? codes.shift() : null));
    const view = (id: string) => <EntryView id={id} version={0} onEdit={() => {}} onChanged={() => {}} />;
    draw(view("a"));
    await flush();
    await flush();
    expect(text(".totp")).toBe("123 456");
    expect(($(".ring") as HTMLElement).style.getPropertyValue("--p")).toBe("0.4");
    expect([text(".ring"), $(".ring")!.title, text(".frow .sr")]).toEqual(["12", "expires in 12 s", "expires in 12 s"]);
    await act(async () => vi.advanceTimersByTime(1000));
    await flush();
    expect(text(".totp")).toBe("12345678");
    expect(($(".ring") as HTMLElement).style.getPropertyValue("--p")).toBe(String(11 / 30));
    draw(view("b"));
    await flush();
    await act(async () => vi.advanceTimersByTime(3000));
    expect(sh.of("entry_totp")).toHaveLength(2);
    expect($(".totp")).toBeNull();
  });

  it("formats six-digit codes only", () => {
    expect(["123456", "12345678", "12345", "12 345"].map(formatTotp)).toEqual(["123 456", "12345678", "12345", "12 345"]);
  });
});

describe("EntryView recovery codes", () => {
  const codesText = "\n  k7p2-x9qm  \n\n✓ a3fd-82nw\nr5tz-4hyb\n";

  it("reads non-empty lines, the check mark meaning used", () => {
    expect(parseRecoveryCodes(codesText)).toEqual([
      { code: "k7p2-x9qm", used: false },
      { code: "a3fd-82nw", used: true },
      { code: "r5tz-4hyb", used: false },
    ]);
  });

  // The application's rule: used means the check mark and a space; every leading mark goes.
  it.each([
    ["✓cccc", { code: "✓cccc", used: false }],
    ["  ✓ cccc ", { code: "cccc", used: true }],
    ["✓ ✓ cccc", { code: "cccc", used: true }],
    ["✓   cccc", { code: "cccc", used: true }],
    ["✓", { code: "✓", used: false }],
  ])("the line %j is %j", (line, code) => {
    expect(recoveryCode(line)).toEqual(code);
  });

  it.each([
    ["✓cccc", 0, true, "✓ ✓cccc"],
    ["✓cccc", 0, false, "✓cccc"],
    ["aaaa\n\n ✓ ✓ bbbb \ncccc", 1, false, "aaaa\n\nbbbb\ncccc"],
    ["aaaa\n\n✓ bbbb", 1, true, "aaaa\n\n✓ bbbb"],
    ["aaaa\n ", 1, true, null],
  ])("marking %j at %d used=%s gives %j", (value, index, used, marked) => {
    expect(markRecoveryCode(value, index, used)).toBe(marked);
  });

  it("shows the box alone for an entry with only that field, copies by index and marks a code", async () => {
    let value = codesText;
    const only = detail("a", { hasPassword: false, customFields: [{ key: recoveryFieldName, value: null, protected: true }] }, { username: "", url: "" });
    const sh = shell((cmd) => {
      if (cmd === "entry_get") return only;
      if (cmd === "entry_reveal") return value;
      if (cmd === "entry_copy") return 30;
      if (cmd === "recovery_mark") value = value.replace("k7p2", "✓ k7p2");
      return null;
    });
    draw(<EntryView id="a" version={0} onEdit={() => {}} onChanged={() => {}} />);
    await flush();
    expect($$(".card .frow")).toHaveLength(0);
    expect(text(".recovery .k")).toBe("Recovery codes");
    click(button("Show"));
    await flush();
    expect(text(".recovery .k")).toBe("Recovery codes · 2 of 3 unused");
    expect($$(".recovery-list li").map((li) => [li.querySelector("code")!.textContent, li.className])).toEqual([
      ["k7p2-x9qm", ""],
      ["a3fd-82nw", "used"],
      ["r5tz-4hyb", ""],
    ]);
    click(button("Copy code 3"));
    await flush();
    expect(sh.of("entry_copy")).toEqual([{ id: "a", field: "recovery:2" }]);
    expect(toasts()).toContain("Recovery code copied · cleared in 30 s");
    click(button("Mark code 1 as used"));
    await flush();
    expect(sh.calls.slice(-3).map((c) => c.cmd)).toEqual(["recovery_mark", "entry_reveal", "entry_get"]);
    expect(sh.of("recovery_mark")).toEqual([{ id: "a", index: 0, used: true }]);
    expect(text(".recovery .k")).toBe("Recovery codes · 1 of 3 unused");
    expect(button("Mark code 1 as unused")).toBeTruthy();
    expect(toasts()).toContain("Code marked as used");
  });
});

describe("EntryView attachments, deletion and history", () => {
  it("writes sizes in the interface's language", () => {
    const sizes = [0, 1023, 1024, 1536, 5 * 1_048_576];
    expect(sizes.map((n) => formatSize(n, "en"))).toEqual(["0 B", "1023 B", "1.0 KB", "1.5 KB", "5.0 MB"]);
    expect(formatSize(1536, "pt")).toBe("1,5 KB");
  });

  it("treats an entry in the recycle bin with care: banner, no new attachment, a question before deleting", async () => {
    const onChanged = vi.fn();
    let confirmAnswer = "Cancel";
    const sh = backend({ a: detail("a", {}, { inRecycleBin: true, title: "Old" }) }, (cmd) => {
      if (cmd === "plugin:dialog|message") return confirmAnswer;
      if (cmd === "entry_delete") return "deleted";
      return null;
    });
    draw(<EntryView id="a" version={0} onEdit={() => {}} onChanged={onChanged} />);
    await flush();
    expect(text(".banner")).toContain("This entry is in the recycle bin.");
    expect($$("button").some((b) => b.textContent?.includes("Add attachment"))).toBe(false);
    click(button("Delete permanently"));
    await vi.waitFor(() => expect(sh.of("plugin:dialog|message")).toHaveLength(1));
    expect(sh.of("plugin:dialog|message")[0]).toMatchObject({ message: 'Delete "Old" forever? This can\'t be undone.', title: "Delete entry" });
    await flush();
    expect(sh.of("entry_delete")).toEqual([]);
    confirmAnswer = "Delete";
    click(button("Delete permanently"));
    await vi.waitFor(() => expect(onChanged).toHaveBeenCalledWith(true));
    expect(toasts()).toContain("Permanently deleted");
  });

  it("deletes an entry outside the bin without a question and lists attachments", async () => {
    const onChanged = vi.fn();
    const sh = backend(
      { a: detail("a", { attachments: [{ name: "scan.pdf", size: 2048 }] }, { tags: ["dev"] }) },
      (cmd) => (cmd === "entry_delete" ? "recycled" : null),
    );
    draw(<EntryView id="a" version={0} onEdit={() => {}} onChanged={onChanged} />);
    await flush();
    expect([text(".chip"), text(".attachment")]).toEqual(["dev", "scan.pdf · 2.0 KB"]);
    expect(button("Export scan.pdf").title).toBe("Export");
    click(button("Delete"));
    await flush();
    expect(sh.of("plugin:dialog|message")).toEqual([]);
    expect(onChanged).toHaveBeenCalledWith(true);
    expect(toasts()).toEqual(["Moved to the recycle bin"]);
  });

  it("lists history versions in the reply's order (newest first), restores by its index, and closes for another entry", async () => {
    const onChanged = vi.fn();
    const versions = [
      { modified: null, title: "Second", username: "ana", url: "" },
      { modified: "2026-01-02T10:00:00Z", title: "First", username: "", url: "" },
    ];
    const sh = backend({ a: detail("a", { historyCount: 2 }), z: detail("z") }, (cmd) => (cmd === "entry_history" ? versions : null));
    draw(<EntryView id="z" version={0} onEdit={() => {}} onChanged={onChanged} />);
    await flush();
    expect([button("History: 0 versions").disabled]).toEqual([true]);
    draw(<EntryView id="a" version={0} onEdit={() => {}} onChanged={onChanged} />);
    await flush();
    click(button("History: 2 versions"));
    await flush();
    expect(text(".modal h2")).toBe("History of Title a");
    expect($$(".hist li").map((li) => li.querySelector("b")!.parentElement!.textContent)).toEqual([
      "Second · anano date",
      `First · —${new Date("2026-01-02T10:00:00Z").toLocaleString("en-US")}`,
    ]);
    click($$(".hist li button")[0]);
    await flush();
    expect(sh.of("entry_restore")).toEqual([{ id: "a", index: 0 }]);
    expect($(".modal")).toBeNull();
    expect(onChanged).toHaveBeenCalledWith();
    expect(toasts()).toContain("Version restored (the current one went to history)");

    // The window belongs to its entry: moving to another closes it, so no restore can reach the wrong one.
    click(button("History: 2 versions"));
    await flush();
    draw(<EntryView id="z" version={0} onEdit={() => {}} onChanged={onChanged} />);
    await flush();
    expect($(".modal")).toBeNull();
  });

  it("shows the failure of entry_get in place of the view", async () => {
    shell(() => {
      throw "invalid identifier";
    });
    draw(<EntryView id="nope" version={0} onEdit={() => {}} onChanged={() => {}} />);
    await flush();
    expect([$(".placeholder.error")?.textContent, $(".top")]).toEqual(["invalid identifier", null]);
    applyLanguage("en");
  });
});
