// @vitest-environment happy-dom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { OtpCandidate } from "../src/backend/types";
import { OtpImportDialog, defaultOtpTarget } from "../src/screens/OtpImportDialog";
import { QrScanner, frameSize } from "../src/screens/QrScanner";
import { $, $$, button, click, deferred, draw, flush, paste, setUpScreens, shell, text, toasts, type } from "./ui-entry-harness";

setUpScreens();

const IMAGE = new Blob([new Uint8Array([137, 80, 78, 71])], { type: "image/png" });

describe("QrScanner", () => {
  it("hands each text over once, whichever road it comes by", async () => {
    const decoded = [["otpauth://totp/A?secret=AA"], ["otpauth://totp/A?secret=AA", "otpauth://totp/B?secret=BB"]];
    const sh = shell((cmd) => {
      if (cmd === "plugin:dialog|open") return "/tmp/qr.png";
      if (cmd === "qr_decode_file" || cmd === "qr_decode") return decoded.shift();
      return null;
    });
    const onText = vi.fn();
    draw(<QrScanner onText={onText} />);
    click(button("Choose image…"));
    await vi.waitFor(() => expect(sh.of("qr_decode_file")).toEqual([{ path: "/tmp/qr.png" }]));
    await flush();
    const event = paste({ file: IMAGE });
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(sh.of("qr_decode")).toHaveLength(1));
    expect(sh.of("qr_decode")[0].data).toMatch(/^data:image\/png;base64,/);
    await flush();
    paste({ text: "  OTPAUTH://totp/C?secret=CC \n" });
    paste({ text: "otpauth://totp/A?secret=AA" });
    await flush();
    expect(onText.mock.calls).toEqual([[["otpauth://totp/A?secret=AA"]], [["otpauth://totp/B?secret=BB"]], [["OTPAUTH://totp/C?secret=CC"]]]);
  });

  it("leaves other pastes to the page", () => {
    shell(() => null);
    const onText = vi.fn();
    draw(<QrScanner onText={onText} />);
    expect(paste({ text: "hello otpauth://totp/x" }).defaultPrevented).toBe(false);
    expect(onText).not.toHaveBeenCalled();
  });

  it("says when an image holds no QR code and shows the application's refusal", async () => {
    const answers: unknown[] = [[], "could not open the image (use PNG or JPEG)"];
    shell((cmd) => {
      if (cmd === "plugin:dialog|open") return "/tmp/x.png";
      const next = answers.shift();
      if (typeof next === "string") throw next;
      return next;
    });
    draw(<QrScanner onText={() => {}} hint="Point at the code" />);
    expect(text(".qr-reader .hint")).toBe("Point at the code");
    const alerts = () => $$("[role=alert]").map((e) => e.textContent);
    click(button("Choose image…"));
    await vi.waitFor(() => expect(alerts()).toEqual(["No QR code found in that image. Try a closer screenshot."]));
    click(button("Choose image…"));
    await vi.waitFor(() => expect(alerts()).toContain("could not open the image (use PNG or JPEG)"));
  });

  it("turns the camera back off with its message when it cannot be used, and stops a stream that comes too late", async () => {
    shell(() => null);
    const late = deferred<MediaStream>();
    const getUserMedia = vi.fn().mockReturnValueOnce(Promise.reject(new Error("denied"))).mockReturnValueOnce(late.promise);
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: { getUserMedia } });
    draw(<QrScanner onText={() => {}} />);
    click(button("Use the camera"));
    await flush();
    expect(getUserMedia).toHaveBeenCalledWith({ video: { facingMode: "environment" }, audio: false });
    expect(text("[role=alert]")).toBe("Couldn't use the camera. Allow access for the app or use an image.");
    expect(button("Use the camera")).toBeTruthy();

    click(button("Use the camera"));
    expect($("video.qr-video")).not.toBeNull();
    click(button("Stop camera"));
    const stop = vi.fn();
    late.resolve({ getTracks: () => [{ stop }] } as unknown as MediaStream);
    await flush();
    expect(stop).toHaveBeenCalled();
    expect($("video")).toBeNull();
  });

  it("stays quiet on camera frames without a code or that fail to decode, and hands over a code found", async () => {
    const frames: (string[] | string)[] = [[], "invalid image", ["otpauth://totp/A?secret=AA"]];
    const sh = shell((cmd) => {
      if (cmd !== "qr_decode") return null;
      const next = frames.shift();
      if (typeof next === "string") throw next;
      return next;
    });
    const stream = { getTracks: () => [{ stop: () => {} }] } as unknown as MediaStream;
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: { getUserMedia: () => Promise.resolve(stream) } });
    const video = HTMLVideoElement.prototype;
    const canvas = HTMLCanvasElement.prototype;
    vi.spyOn(video, "play").mockResolvedValue(undefined);
    // The test page's video element has no picture size of its own.
    Object.defineProperties(video, {
      videoWidth: { configurable: true, value: 640 },
      videoHeight: { configurable: true, value: 480 },
      srcObject: { configurable: true, writable: true, value: null },
    });
    vi.spyOn(canvas, "getContext").mockReturnValue({ drawImage: () => {} } as unknown as CanvasRenderingContext2D);
    vi.spyOn(canvas, "toDataURL").mockReturnValue("data:image/jpeg;base64,AAAA");
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const onText = vi.fn();
      draw(<QrScanner onText={onText} />);
      click(button("Use the camera"));
      await flush();
      const alerts = () => $$("[role=alert]").map((e) => e.textContent);
      for (let frame = 1; frame <= 2; frame++) {
        await act(async () => vi.advanceTimersByTime(500));
        await flush();
        expect([sh.of("qr_decode").length, alerts(), onText.mock.calls.length]).toEqual([frame, [], 0]);
      }
      await act(async () => vi.advanceTimersByTime(500));
      await flush();
      expect(onText.mock.calls).toEqual([[["otpauth://totp/A?secret=AA"]]]);
      expect(alerts()).toEqual([]);
    } finally {
      vi.restoreAllMocks();
      delete (video as { videoWidth?: number }).videoWidth;
      delete (video as { videoHeight?: number }).videoHeight;
      delete (video as { srcObject?: unknown }).srcObject;
    }
  });

  it("scales camera frames to at most 900 pixels on their larger side", () => {
    expect([frameSize(640, 480), frameSize(1920, 1080), frameSize(1080, 1920), frameSize(901, 3)]).toEqual([
      [640, 480],
      [900, 506],
      [506, 900],
      [900, 3],
    ]);
  });
});

const summary = (id: string, title: string, username = "") => ({
  id, groupId: "g", groupPath: [], title, username, url: "", tags: [], hasTotp: false, attachmentCount: 0, modified: null, inRecycleBin: false,
});

const candidate = (key: number, more: Partial<OtpCandidate>): OtpCandidate => ({
  key, issuer: "", name: `acct${key}`, supported: true, suggested: null, already: false, candidates: [], ...more,
});

describe("OtpImportDialog", () => {
  const pendingList: OtpCandidate[] = [
    candidate(0, { issuer: "GitHub", name: "ana", suggested: "e1", already: true, candidates: [summary("e1", "GitHub", "ana"), summary("e2", "GitLab")] }),
    candidate(1, { name: "lonely" }),
    candidate(2, { issuer: "Bank", supported: false }),
    candidate(3, { issuer: "Mail", suggested: "e3", candidates: [summary("e3", "Mail", "me")] }),
  ];

  it("picks default destinations and labels the choices", () => {
    expect(pendingList.map(defaultOtpTarget)).toEqual(["skip", "new", "skip", "e3"]);
  });

  it("shows the pending accounts, scan status, and imports the chosen destinations", async () => {
    const sh = shell((cmd) => {
      if (cmd === "otp_pending") return pendingList.slice(0, 3);
      if (cmd === "otp_scan") return { added: 4, batch: [2, 3], items: pendingList };
      if (cmd === "otp_apply") return { linked: 1, created: 2, skipped: 1 };
      return null;
    });
    const onDone = vi.fn();
    const onClose = vi.fn();
    draw(<OtpImportDialog onClose={onClose} onDone={onDone} />);
    await flush();
    const rows = () => $$(".otp-list li");
    expect(rows().map((r) => [r.querySelector("b")!.textContent, r.querySelector(".small")!.textContent])).toEqual([
      ["GitHub", "ana"],
      ["lonely", "no issuer"],
      ["Bank", "acct2"],
    ]);
    const selects = () => $$(".otp-list select") as HTMLSelectElement[];
    expect([...selects()[0].options].map((o) => [o.value, o.textContent])).toEqual([
      ["e1", "Already linked: GitHub (ana)"],
      ["e2", "Link to: GitLab"],
      ["new", "Create new entry"],
      ["skip", "Already in the vault — skip"],
    ]);
    expect(selects()[0].getAttribute("aria-label")).toBe("Destination for GitHub");
    expect(rows()[2].textContent).toContain("Not supported (counter-based code)");
    expect(selects()).toHaveLength(2);
    expect(button("Import 1").disabled).toBe(false);

    type(selects()[1], "skip");
    expect(button("Import").disabled).toBe(true);
    type(selects()[1], "new");
    paste({ text: "otpauth-migration://offline?data=abc" });
    await flush();
    expect(text(".qr-status")).toBe(" QR 2 of 3 read · 4 new accounts");
    // The choice made before the scan stays; the new account gets its default.
    expect(selects().map((s) => s.value)).toEqual(["skip", "new", "e3"]);
    type(selects()[0], "e2");
    click(button("Import 3"));
    await flush();
    expect(sh.of("otp_apply")).toEqual([
      { choices: [{ key: 0, target: "e2" }, { key: 1, target: "new" }, { key: 2, target: "skip" }, { key: 3, target: "e3" }] },
    ]);
    expect(toasts()).toContain("2FA imported: 1 linked to entries, 2 entries created in Authenticator");
    expect([onDone.mock.calls.length, onClose.mock.calls.length]).toEqual([1, 1]);
    expect(sh.of("otp_clear")).toEqual([]);
  });

  it("reports a single website code, a refused scan, a failed import, and clears the list on cancel", async () => {
    let applied = 0;
    const sh = shell((cmd, args) => {
      if (cmd === "otp_pending") return [];
      if (cmd === "otp_scan") {
        if (args.text.includes("bad")) throw "could not import: this QR code is not for two-factor authentication";
        return { added: 1, batch: null, items: [candidate(0, { issuer: "Site" })] };
      }
      if (cmd === "otp_apply") throw `the vault is locked ${++applied}`;
      return null;
    });
    const onClose = vi.fn();
    draw(<OtpImportDialog onClose={onClose} onDone={() => {}} />);
    await flush();
    paste({ text: "otpauth://totp/bad" });
    await flush();
    expect(toasts()).toEqual(["could not import: this QR code is not for two-factor authentication"]);
    paste({ text: "otpauth://totp/Site:me?secret=AB" });
    await flush();
    expect(text(".qr-status")).toBe(" QR read · 1 new account");
    click(button("Import 1"));
    await flush();
    expect(toasts()).toContain("the vault is locked 1");
    expect(onClose).not.toHaveBeenCalled();
    expect(button("Import 1").disabled).toBe(false);
    click(button("Cancel"));
    expect(sh.of("otp_clear")).toEqual([{}]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
