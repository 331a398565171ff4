// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { applyTheme, effectiveTheme, setThemeChoice, storedThemeChoice, toggleTheme } from "../src/theme/theme";

let systemDark = false;

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: query.includes("dark") && systemDark, addEventListener() {}, removeEventListener() {} }));
});

afterEach(() => vi.unstubAllGlobals());

const attr = () => document.documentElement.getAttribute("data-theme");

describe("theme choice", () => {
  it("stores an explicit choice and removes it for the system", () => {
    const seen: unknown[] = [];
    window.addEventListener("quillmar-theme", (e) => seen.push((e as CustomEvent).detail));
    setThemeChoice("dark");
    expect([localStorage.getItem("quillmar.theme"), attr()]).toEqual(["dark", "dark"]);
    setThemeChoice("system");
    expect([localStorage.getItem("quillmar.theme"), attr()]).toEqual([null, null]);
    expect(seen).toEqual(["dark", "system"]);
  });

  it("treats any other stored value as the system", () => {
    localStorage.setItem("quillmar.theme", "sepia");
    expect(storedThemeChoice()).toBe("system");
    applyTheme();
    expect(attr()).toBeNull();
  });

  it.each([
    [false, "light", "dark"],
    [true, "dark", "light"],
  ])("system dark %s: effective %s, toggling stores %s", (dark, effective, stored) => {
    systemDark = dark;
    expect(effectiveTheme()).toBe(effective);
    expect(toggleTheme()).toBe(stored);
    expect(localStorage.getItem("quillmar.theme")).toBe(stored);
    expect(toggleTheme()).toBe(effective);
  });

  it("reads the system when storage refuses access", () => {
    vi.stubGlobal("localStorage", { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); }, removeItem() {} });
    systemDark = true;
    expect(storedThemeChoice()).toBe("system");
    expect(() => setThemeChoice("light")).not.toThrow();
    expect(attr()).toBe("light");
  });
});
