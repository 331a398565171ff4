// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { GenOptions } from "../src/backend/types";
import { GeneratorPanel, generatorDefaults } from "../src/screens/GeneratorPanel";
import { $, $$, button, click, draw, flush, setUpScreens, shell, text, type } from "./ui-entry-harness";

setUpScreens();

/** A generator that draws `length` letters, or `words` capitalised words with a number. */
function generator() {
  return shell((cmd, args) => {
    if (cmd !== "generate") return null;
    const o = args.options as GenOptions;
    if (o.mode === "passphrase") {
      const words = Array.from({ length: o.words }, (_, i) => (o.capitalize ? "Word" : "word") + "abc"[i % 3]);
      return { value: words.join(o.separator) + (o.includeNumber ? "7" : ""), bits: 40, strength: "Fair" };
    }
    if (!o.lowercase && !o.uppercase && !o.digits && !o.symbols) throw "choose at least one character type";
    return { value: "x".repeat(o.length), bits: o.length * 6, strength: "Strong" };
  });
}

const slider = () => $("input[type=range]") as HTMLInputElement;
const box = (label: string) =>
  $$("label.check").find((l) => l.textContent?.trim() === label)!.querySelector("input") as HTMLInputElement;
const output = () => text("[data-testid=generated]");

describe("GeneratorPanel", () => {
  it("draws with the defaults when shown and follows every option change with a draw", async () => {
    const sh = generator();
    draw(<GeneratorPanel onUse={() => {}} />);
    expect(output()).toBe("…");
    expect(button("Use this one").disabled).toBe(true);
    await flush();
    expect(sh.of("generate")).toEqual([{ options: generatorDefaults }]);
    expect(output()).toBe("x".repeat(20));
    expect($(".meter")).not.toBeNull();

    for (const n of ["8", "64"]) {
      type(slider(), n);
      await flush();
      expect(output()).toHaveLength(Number(n));
      expect($(".check b")!.textContent).toBe(n);
    }
    click(button("Generate another"));
    await flush();
    expect(sh.of("generate").map((a) => a.options.length)).toEqual([20, 8, 64, 64]);
  });

  it("keeps each mode's settings and sends the whole record", async () => {
    const sh = generator();
    draw(<GeneratorPanel onUse={() => {}} />);
    await flush();
    type(slider(), "12");
    click(box("0-9"));
    click(button("Passphrase"));
    await flush();
    expect(button("Passphrase").className).toBe("on");
    type(slider(), "3");
    type($("select")!, " ");
    await flush();
    expect(output()).toBe("Worda Wordb Wordc7");
    click(button("Password"));
    await flush();
    expect(slider().value).toBe("12");
    expect(box("0-9").checked).toBe(false);
    expect(sh.of("generate").at(-1)!.options).toEqual({ ...generatorDefaults, length: 12, digits: false, words: 3, separator: " " });
  });

  it("shows a refusal under the options, keeping the last value usable, and clears it with the next good draw", async () => {
    generator();
    const onUse = vi.fn();
    draw(<GeneratorPanel onUse={onUse} />);
    await flush();
    for (const label of ["a-z", "A-Z", "0-9", "!#$"]) click(box(label));
    await flush();
    expect(text(".gen .error")).toBe("choose at least one character type");
    expect(output()).toBe("x".repeat(20));
    click(button("Use this one"));
    expect(onUse).toHaveBeenCalledWith("x".repeat(20));
    click(box("0-9"));
    await flush();
    expect($(".gen .error")).toBeNull();
  });
});
