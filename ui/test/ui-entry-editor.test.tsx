// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { EntryInputDto, GroupNode } from "../src/backend/types";
import { EntryEditor, groupOptions, normaliseOtp, splitTags } from "../src/screens/EntryEditor";
import { recoveryFieldName } from "../src/backend/recovery";
import { $, $$, button, click, deferred, draw, flush, paste, setUpScreens, shell, text, toasts, type, type Answer } from "./ui-entry-harness";

setUpScreens();

const node = (id: string, name: string, children: GroupNode[] = [], isRecycleBin = false): GroupNode => ({
  id, name, entryCount: 0, totalCount: 0, isRecycleBin, children,
});
const tree = node("root", "Personal", [
  node("mail", "Email"),
  node("work", "Work", [node("srv", "Servers")]),
  node("bin", "Recycle Bin", [node("old", "Old stuff")], true),
]);

const stored: EntryInputDto = {
  title: "GitHub",
  username: "ana",
  password: "hunter22",
  url: "https://github.com",
  notes: "n",
  tags: ["dev", "2FA"],
  otp: "otpauth://totp/GitHub?secret=JBSWY3DP",
  customFields: [
    { key: "PIN", value: "1234", protected: true },
    { key: recoveryFieldName, value: "aaaa-bbbb\n✓ cccc-dddd", protected: true },
  ],
};

function backend(more: Answer = () => null) {
  return shell((cmd, args) => {
    if (cmd === "entry_for_edit") return structuredClone(stored);
    if (cmd === "strength") return [args.password.length * 4, "Fair"];
    if (cmd === "entry_save") return args.id ?? "new-id";
    if (cmd === "generate") return { value: "Generated-Value-1", bits: 90, strength: "Strong" };
    return more(cmd, args);
  });
}

const input = (sel: string) => $(sel) as HTMLInputElement;
const saveButton = () => button("Save");

describe("normaliseOtp", () => {
  it.each([
    ["   \t ", "GitHub", null],
    ["jbsw y3dp-ehpk 3pxp", "GitHub", "otpauth://totp/GitHub?secret=JBSWY3DPEHPK3PXP&digits=6&period=30"],
    ["JBSWY3DP====", "My Bank & Co", "otpauth://totp/My%20Bank%20%26%20Co?secret=JBSWY3DP====&digits=6&period=30"],
    ["jbswy3dp", "", "otpauth://totp/Quillmar?secret=JBSWY3DP&digits=6&period=30"],
    ["jbswy3dp", "a-b_c.d!e~f*g'h(i)/é", "otpauth://totp/a-b_c.d!e~f*g'h(i)%2F%C3%A9?secret=JBSWY3DP&digits=6&period=30"],
    ["  OTPAUTH://HOTP/x?secret=whatever 1 ", "t", "OTPAUTH://HOTP/x?secret=whatever 1"],
  ])("%j with title %j gives %j", (text, title, expected) => {
    expect(normaliseOtp(text, title)).toBe(expected);
  });

  it.each(["JBSW1Y3DP", "JBSW8Y3DP", "JBSW0Y3DP", "JBSW=Y3DP", "=", "otpauth:/x"])("refuses %j", (secret) => {
    expect(() => normaliseOtp(secret, "t")).toThrow("2FA must be an otpauth:// URL or the secret key (letters A-Z and digits 2-7)");
  });
});

describe("editor helpers", () => {
  it("offers groups depth first, indented, without the recycle bin and what lies in it", () => {
    const nbsp = "\u00a0";
    expect(groupOptions(tree)).toEqual([
      { id: "root", label: "Personal (root)" },
      { id: "mail", label: `${nbsp.repeat(3)}Email` },
      { id: "work", label: `${nbsp.repeat(3)}Work` },
      { id: "srv", label: `${nbsp.repeat(6)}Servers` },
    ]);
  });

  it("splits tags at commas and drops blank pieces", () => {
    expect(splitTags("home, , work ,")).toEqual(["home", "work"]);
  });
});

describe("EntryEditor", () => {
  it("edits an existing entry: recovery codes apart, tags joined, and everything sent back on save", async () => {
    const sh = backend();
    const onSaved = vi.fn();
    draw(<EntryEditor id="e1" groupId="old" tree={tree} onClose={() => {}} onSaved={onSaved} />);
    expect($(".modal")).toBeNull();
    await flush();
    expect(text(".modal h2")).toBe("Edit GitHub");
    expect(document.activeElement).toBe(input("#e-title"));
    expect([input("#e-tags").value, input("#e-otp").value, input("#e-recovery").value]).toEqual([
      "dev, 2FA",
      stored.otp,
      stored.customFields[1].value,
    ]);
    expect($$("[aria-label='Field name']").map((e) => (e as HTMLInputElement).value)).toEqual(["PIN"]);
    expect($$("[aria-label='Field value']").map((e) => (e as HTMLInputElement).type)).toEqual(["password"]);
    expect(text(".modal footer .hint")).toBe("The previous version is kept in history.");
    expect($(".gen")).toBeNull();

    type(input("#e-title"), "");
    expect([text(".modal h2"), saveButton().disabled]).toEqual(["Edit entry", true]);
    // A title of blanks is shown as typed; only an empty one gives the fallback.
    type(input("#e-title"), "  ");
    expect([text(".modal h2"), saveButton().disabled]).toEqual(["Edit   ", true]);
    type(input("#e-title"), "Code host ");
    type(input("#e-tags"), "a, ,b,");
    type(input("#e-recovery"), "  eeee-ffff \n");
    click(button("Add field"));
    click(saveButton());
    await flush();
    expect(sh.of("entry_save")).toEqual([
      {
        id: "e1",
        group: "old",
        input: {
          ...stored,
          title: "Code host ",
          tags: ["a", "b"],
          customFields: [
            { key: "PIN", value: "1234", protected: true },
            { key: "", value: "", protected: false },
            { key: recoveryFieldName, value: "eeee-ffff", protected: true },
          ],
        },
      },
    ]);
    expect(toasts()).toEqual(["Entry saved"]);
    expect(onSaved).toHaveBeenCalledWith("e1");
  });

  it("drops the recovery field and the one-time code when their texts are blank, and refuses a bad secret unsent", async () => {
    const sh = backend();
    draw(<EntryEditor id="e1" groupId="g" tree={tree} onClose={() => {}} onSaved={() => {}} />);
    await flush();
    type(input("#e-recovery"), "   \n ");
    type(input("#e-otp"), "not base32!");
    click(saveButton());
    await flush();
    expect(sh.of("entry_save")).toEqual([]);
    expect(text(".modal form [role=alert]")).toBe("2FA must be an otpauth:// URL or the secret key (letters A-Z and digits 2-7)");
    expect(saveButton().disabled).toBe(false);
    type(input("#e-otp"), "  ");
    click(saveButton());
    await flush();
    expect(sh.of("entry_save")[0].input).toMatchObject({ otp: null, customFields: [{ key: "PIN", value: "1234", protected: true }] });
  });

  it("shows the application's refusal in the form and keeps what was typed", async () => {
    shell((cmd) => {
      if (cmd === "entry_save") throw "a title is required";
      return null;
    });
    const onSaved = vi.fn();
    draw(<EntryEditor groupId="mail" tree={tree} onClose={() => {}} onSaved={onSaved} />);
    type(input("#e-title"), "x");
    click(saveButton());
    await flush();
    expect([text("form [role=alert]"), input("#e-title").value, onSaved.mock.calls.length]).toEqual(["a title is required", "x", 0]);
  });

  it("starts a new entry with the generator, whose value fills the password and closes it", async () => {
    const sh = backend();
    draw(<EntryEditor groupId="mail" tree={tree} onClose={() => {}} onSaved={() => {}} />);
    expect([text(".modal h2"), saveButton().disabled, input("#e-pw").value]).toEqual(["New entry", true, ""]);
    expect((input("#e-group") as unknown as HTMLSelectElement).value).toBe("mail");
    await flush();
    click(button("Use this one"));
    await flush();
    expect([input("#e-pw").value, $(".gen"), button("Generate").textContent?.trim()]).toEqual(["Generated-Value-1", null, "Generate"]);
    expect(text(".field .meter")).toContain("68 bits");
    type(input("#e-title"), "Shop");
    type(input("#e-group") as unknown as HTMLInputElement, "srv");
    click(saveButton());
    await flush();
    expect(sh.of("entry_save")[0]).toMatchObject({ id: null, group: "srv", input: { title: "Shop", password: "Generated-Value-1", otp: null } });
    expect(toasts()).toEqual(["Entry created"]);
  });

  it("opens with a password from the generator pane and no generator; keeps an entry's group that the select does not offer", async () => {
    const sh = backend();
    draw(<EntryEditor groupId="old" initialPassword="from-pane" tree={tree} onClose={() => {}} onSaved={() => {}} />);
    expect([input("#e-pw").value, $(".gen")]).toEqual(["from-pane", null]);
    type(input("#e-title"), "T");
    click(saveButton());
    await flush();
    expect(sh.of("entry_save")[0].group).toBe("old");
  });

  it("drops a strength reply for a password that has changed since", async () => {
    const first = deferred<[number, string]>();
    shell((cmd, args) => {
      if (cmd === "strength") return args.password === "a" ? first.promise : [99, "VeryStrong"];
      return null;
    });
    draw(<EntryEditor groupId="mail" initialPassword="x" tree={tree} onClose={() => {}} onSaved={() => {}} />);
    type(input("#e-pw"), "a");
    type(input("#e-pw"), "ab");
    await flush();
    first.resolve([4, "VeryWeak"]);
    await flush();
    expect(text(".field .meter")).toContain("99 bits");
    type(input("#e-pw"), "");
    await flush();
    expect($(".field .meter")).toBeNull();
  });

  it("takes the first time-based address from a QR code, and explains other codes", async () => {
    shell(() => null);
    draw(<EntryEditor groupId="mail" initialPassword="x" tree={tree} onClose={() => {}} onSaved={() => {}} />);
    const scan = async (value: string) => {
      click(button("Scan 2FA QR code"));
      paste({ text: value });
      await flush();
    };
    await scan("otpauth-migration://offline?data=x");
    expect(text(".qr-box [role=alert]")).toBe(
      "This QR is a Google Authenticator export: use Settings → Import from Google Authenticator.",
    );
    click(button("Scan 2FA QR code"));
    await scan("otpauth://hotp/Counter?secret=AA");
    expect(text(".qr-box [role=alert]")).toBe("This QR code is not for two-step verification (TOTP).");
    expect(input("#e-otp").value).toBe("");
    paste({ text: "OTPAUTH://TOTP/Site?secret=BB" });
    await flush();
    expect([input("#e-otp").value, $(".qr-box")]).toEqual(["OTPAUTH://TOTP/Site?secret=BB", null]);
    expect(toasts()).toEqual(["2FA code read from QR code"]);
  });

  it("shows a failure to fetch the entry in the modal", async () => {
    shell(() => {
      throw "invalid identifier";
    });
    draw(<EntryEditor id="zz" groupId="g" tree={tree} onClose={() => {}} onSaved={() => {}} />);
    await flush();
    expect([text(".modal [role=alert]"), $("form"), saveButton().disabled]).toEqual(["invalid identifier", null, true]);
  });
});
