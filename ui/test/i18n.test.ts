import { afterEach, describe, expect, it, vi } from "vitest";
import { en, pt } from "../src/i18n/dictionaries";
import { normaliseLanguage, translate, translatePlural, translateRich, fillPlaceholders } from "../src/i18n/i18n";
import { relativeTime } from "../src/components/relativeTime";
import { avatarLook } from "../src/components/Avatar";
import { formatCountdown } from "../src/app/AutoLockTimer";

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

describe("dictionaries", () => {
  it("hold the same keys in the same order in both languages", () => {
    expect(Object.keys(pt)).toEqual(Object.keys(en));
  });

  it("use the same placeholders in both languages", () => {
    const differing = Object.keys(en).filter(
      (k) => placeholders(en[k as keyof typeof en]).join() !== placeholders(pt[k as keyof typeof pt]).join(),
    );
    expect(differing).toEqual([]);
  });

  it("give every plural base both forms and use only the two forms", () => {
    const keys = Object.keys(en);
    const bases = new Set(keys.filter((k) => /\.(one|other)$/.test(k)).map((k) => k.replace(/\.(one|other)$/, "")));
    for (const base of bases) expect(keys).toEqual(expect.arrayContaining([`${base}.one`, `${base}.other`]));
  });

  it("are plain typeset text with keys of family and lower-camel-case name", () => {
    for (const [k, v] of [...Object.entries(en), ...Object.entries(pt)]) {
      expect(k).toMatch(/^[a-z][a-zA-Z]*\.[a-z][a-zA-Z0-9]*(\.(one|other))?$/);
      expect(v).not.toMatch(/\.\.\.|<[a-z]/);
    }
  });

  it("name the product as Quillmar, never the former name", () => {
    const texts = [...Object.values(en), ...Object.values(pt)].join("\n");
    expect(texts).not.toMatch(/varel/i);
    for (const k of ["unlock.welcome", "pair.accepted", "pair.body", "bridge.installed", "import.useText"] as const) {
      expect(en[k]).toContain("Quillmar");
      expect(pt[k]).toContain("Quillmar");
    }
    expect([en["files.defaultVaultName"], pt["files.defaultVaultName"]]).toEqual(["Vault.kdbx", "Cofre.kdbx"]);
  });
});

describe("translate", () => {
  it("fills the given placeholders and leaves others", () => {
    expect(translate("timer.in", { time: "4:05" }, "en")).toBe("Locks in 4:05 without activity");
    expect(translate("timer.in", undefined, "en")).toBe("Locks in {time} without activity");
    expect(translate("timer.in", { other: 1 }, "pt")).toBe("Bloqueia em {time} sem atividade");
    expect(fillPlaceholders("{a}{b} {a-b} {}", { a: "{b}", b: 2 })).toBe("{b}2 {a-b} {}");
  });

  it("refuses an unknown key in the type check, and shows one that slips through as it is", () => {
    // @ts-expect-error: not a dictionary key
    expect(translate("nope.missing", undefined, "pt")).toBe("nope.missing");
  });

  it.each([
    [1, "1 day ago"],
    [0, "0 days ago"],
    [2, "2 days ago"],
    [1.5, "1.5 days ago"],
  ])("plural of ago.days with %d", (n, text) => {
    expect(translatePlural("ago.days", n)).toBe(text);
  });

  it("lets a parameter named n win over the count", () => {
    expect(translatePlural("ago.days", 3, { n: "three" })).toBe("three days ago");
  });

  it("splits rich texts at the placeholders that have parts", () => {
    const bold = { tag: "b" };
    expect(translateRich("err.noField", { name: bold }, "en")).toEqual(['field "', bold, '" doesn\'t exist']);
    expect(translateRich("timer.in", {}, "en")).toEqual(["Locks in {time} without activity"]);
  });

  it.each([
    ["pt-BR", "pt"],
    [" PT ", "pt"],
    ["en-GB", "en"],
    ["fr", "en"],
    ["", "en"],
    [undefined, "en"],
  ])("normaliseLanguage(%j) = %s", (tag, language) => {
    expect(normaliseLanguage(tag)).toBe(language);
  });
});

describe("language at load", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  async function load(stored: string | null, languages: string[], throwing = false) {
    vi.resetModules();
    vi.stubGlobal("localStorage", {
      getItem: () => {
        if (throwing) throw new Error("denied");
        return stored;
      },
      setItem: () => {},
      removeItem: () => {},
    });
    vi.stubGlobal("navigator", { languages, language: languages[0] });
    return import("../src/i18n/i18n");
  }

  it.each([
    [null, ["pt-BR", "en"], "pt", "pt-PT"],
    [null, ["fr"], "en", "en-US"],
    ["pt", ["en-GB"], "pt", "pt-PT"],
    ["de", ["pt-PT"], "pt", "pt-PT"],
    [null, [], "en", "en-US"],
  ])("stored %j with languages %j gives %s", async (stored, languages, language, tag) => {
    const i18n = await load(stored, languages);
    expect(i18n.currentLanguage).toBe(language);
    const sent: string[] = [];
    i18n.onLanguageApplied((l) => sent.push(i18n.languageTag(l)));
    expect(sent).toEqual([tag]);
  });

  it("follows the system language when storage refuses access", async () => {
    const i18n = await load("en", ["pt-PT"], true);
    expect(i18n.storedLanguageChoice()).toBe("system");
    expect(i18n.currentLanguage).toBe("pt");
  });
});

describe("relative time", () => {
  const now = Date.parse("2026-12-17T10:00:00Z");
  const ago = (s: number) => new Date(now - s * 1000).toISOString().replace(/\.\d+Z$/, "Z");
  it.each([
    [59, "just now"],
    [61, "1 min ago"],
    [3 * 3600 + 5, "3 h ago"],
    [25 * 3600, "1 day ago"],
    [30 * 86400, "30 days ago"],
    [-600, "just now"],
  ])("%d seconds ago: %s", (s, text) => {
    expect(relativeTime(ago(s), now)).toBe(text);
  });

  it("gives a local date from 31 days on and nothing without a time", () => {
    expect(relativeTime(ago(45 * 86400), now)).toMatch(/^on \d{1,2}\/\d{1,2}\/2026$/);
    expect(relativeTime(null, now)).toBe("");
  });
});

describe("small helpers", () => {
  it("avatars: same title same tint, blank gives ?, letters beyond 16 bits stay whole", () => {
    expect(avatarLook("GitHub")).toEqual(avatarLook("GitHub"));
    expect(avatarLook("   ").letter).toBe("?");
    expect(avatarLook("éclair").letter).toBe("É");
    expect(avatarLook("𝒜lpha").letter).toBe("𝒜");
    expect(avatarLook("github").letter).toBe(avatarLook("GitHub").letter);
    // 'a' = 97 → hash 97 → tint index 97 mod 6 = 1
    expect(avatarLook("a").tint).toBe("--tint-2");
    // A character beyond 16 bits takes one step with its first code unit: 0xD835 mod 6 = 5.
    expect(avatarLook("𝒜").tint).toBe("--tint-6");
    // "𝒜b": (0xD835 × 31 + 98) mod 6 = 1.
    expect(avatarLook("𝒜b").tint).toBe("--tint-2");
  });

  it.each([
    [245, "4:05"],
    [0, "0:00"],
    [14400, "240:00"],
  ])("countdown of %d seconds is %s", (s, text) => {
    expect(formatCountdown(s)).toBe(text);
  });
});

describe("changing the language", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it("choosing the system removes the stored choice and applies the system language at once", async () => {
    vi.resetModules();
    const store = new Map<string, string>([["quillmar.lang", "en"]]);
    vi.stubGlobal("localStorage", {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => store.set(k, v),
      removeItem: (k: string) => store.delete(k),
    });
    vi.stubGlobal("navigator", { languages: ["pt-BR"], language: "pt-BR" });
    const i18n = await import("../src/i18n/i18n");
    expect(i18n.currentLanguage).toBe("en");
    const heard: string[] = [];
    const sent: string[] = [];
    i18n.languageListeners.add((l) => heard.push(l));
    i18n.onLanguageApplied((l) => sent.push(i18n.languageTag(l)));
    i18n.setLanguageChoice("system");
    expect([store.has("quillmar.lang"), i18n.currentLanguage, heard, sent]).toEqual([false, "pt", ["pt"], ["en-US", "pt-PT"]]);
    i18n.setLanguageChoice("en");
    expect([store.get("quillmar.lang"), i18n.translate("common.cancel")]).toEqual(["en", "Cancel"]);
  });
});
