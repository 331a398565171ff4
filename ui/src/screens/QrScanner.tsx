// Reads QR codes from the camera, an image file or the clipboard, has the application decode them
// and hands each text over to the owner once for the scanner's whole life.
import { useEffect, useRef, useState } from "react";
import { errorText, filePickers, backendClient } from "../backend/client";
import { Icon } from "../components/Icon";
import { useTranslate } from "../i18n/LanguageProvider";
import "../styles/ui-entry.css";

export const FRAME_MS = 500;
export const FRAME_MAX_SIDE = 900;
export const FRAME_QUALITY = 0.85;

const OTP_TEXT = /^otpauth(-migration)?:\/\//i;

export interface QrScannerProps {
  onText: (texts: string[]) => void | Promise<void>;
  hint?: string;
}

function cameraOffered(): boolean {
  return typeof globalThis.navigator?.mediaDevices?.getUserMedia === "function";
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

/** The size a camera frame is sent at: its larger side at most FRAME_MAX_SIDE pixels. */
export function frameSize(width: number, height: number): [number, number] {
  const scale = Math.min(1, FRAME_MAX_SIDE / Math.max(width, height));
  return [Math.round(width * scale), Math.round(height * scale)];
}

export function QrScanner({ onText, hint }: QrScannerProps) {
  const t = useTranslate();
  const [camera, setCamera] = useState(false);
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [nothingFound, setNothingFound] = useState(false);
  const seen = useRef(new Set<string>());
  const video = useRef<HTMLVideoElement | null>(null);
  const owner = useRef(onText);
  owner.current = onText;
  const translator = useRef(t);
  translator.current = t;
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The seen set is updated before the owner is called, so overlapping roads never repeat a text.
  const handOver = async (texts: string[], quiet: boolean) => {
    const fresh: string[] = [];
    for (const text of texts) {
      if (seen.current.has(text)) continue;
      seen.current.add(text);
      fresh.push(text);
    }
    if (texts.length === 0 && !quiet && alive.current) setNothingFound(true);
    if (fresh.length === 0) return;
    if (alive.current) {
      setNothingFound(false);
      setError(null);
    }
    await owner.current(fresh);
  };

  const decodeData = async (data: string, quiet: boolean) => {
    let texts: string[];
    try {
      texts = await backendClient.qrDecode(data);
    } catch (err) {
      if (!quiet && alive.current) setError(errorText(err));
      return;
    }
    await handOver(texts, quiet);
  };

  // Paste road: an image file, or an otpauth address as text; any other paste is left alone.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const data = e.clipboardData;
      if (!data) return;
      const image = [...(data.items ?? [])].find((item) => item.kind === "file" && item.type.startsWith("image/"))?.getAsFile();
      if (image) {
        e.preventDefault();
        readAsDataUrl(image).then(
          (url) => decodeData(url, false),
          () => {},
        );
        return;
      }
      const text = (data.getData("text/plain") ?? "").trim();
      if (OTP_TEXT.test(text)) {
        e.preventDefault();
        void handOver([text], false);
      }
    };
    window.addEventListener("paste", onPaste);
    return () => window.removeEventListener("paste", onPaste);
  }, []);

  // Camera road: frames every FRAME_MS, at most one being decoded.
  useEffect(() => {
    if (!camera) return;
    let stopped = false;
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setInterval> | undefined;
    let decoding = false;
    const canvas = document.createElement("canvas");
    const fail = () => {
      if (stopped) return;
      setError(translator.current("qr.cameraError"));
      setCamera(false);
    };
    navigator.mediaDevices
      .getUserMedia({ video: { facingMode: "environment" }, audio: false })
      .then(async (got) => {
        if (stopped) {
          got.getTracks().forEach((track) => track.stop());
          return;
        }
        stream = got;
        const el = video.current;
        if (!el) return;
        el.srcObject = got;
        await el.play();
        if (stopped) return;
        timer = setInterval(() => {
          const el = video.current;
          if (decoding || !el || !el.videoWidth || !el.videoHeight) return;
          const [w, h] = frameSize(el.videoWidth, el.videoHeight);
          canvas.width = w;
          canvas.height = h;
          const ctx = canvas.getContext("2d");
          if (!ctx) return;
          ctx.drawImage(el, 0, 0, w, h);
          decoding = true;
          decodeData(canvas.toDataURL("image/jpeg", FRAME_QUALITY), true).finally(() => {
            decoding = false;
          });
        }, FRAME_MS);
      })
      .catch(fail);
    return () => {
      stopped = true;
      clearInterval(timer);
      stream?.getTracks().forEach((track) => track.stop());
      if (video.current) video.current.srcObject = null;
    };
  }, [camera]);

  const chooseImage = async () => {
    const path = await filePickers.imageFile();
    if (!path || !alive.current) return;
    setPicking(true);
    try {
      let texts: string[];
      try {
        texts = await backendClient.qrDecodeFile(path);
      } catch (err) {
        if (alive.current) setError(errorText(err));
        return;
      }
      await handOver(texts, false);
    } finally {
      if (alive.current) setPicking(false);
    }
  };

  return (
    <div className="qr-reader">
      {camera && <video ref={video} className="qr-video" muted playsInline aria-label={t("qr.cameraImage")} />}
      <div className="row-gap">
        {cameraOffered() && (
          <button type="button" className="btn" onClick={() => setCamera((on) => !on)}>
            <Icon name="camera" /> {t(camera ? "qr.stopCamera" : "qr.useCamera")}
          </button>
        )}
        <button type="button" className="btn" disabled={picking} onClick={() => void chooseImage()}>
          {picking ? <span className="spin" /> : <Icon name="file" />} {t("qr.chooseImage")}
        </button>
      </div>
      <div className="hint">{hint ?? t("qr.pasteHint")}</div>
      {nothingFound && (
        <div className="error" role="alert">
          {t("qr.none")}
        </div>
      )}
      {error && (
        <div className="error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}
