import { useEffect, useRef, useState } from "react";
import { errorText, holdSubscription, onBridgePair, backendClient } from "../backend/client";
import type { PendingPairingInfo } from "../backend/types";
import { Modal } from "../components/Modal";
import { useToast } from "../components/Toast";
import { translate } from "../i18n/i18n";
import { useTranslate } from "../i18n/LanguageProvider";
import { Rich } from "./Rich";
import "../styles/ui-lock.css";

/** A pairing request as the dialog can show it; anything else that arrives is ignored. */
function isPairing(item: unknown): item is PendingPairingInfo {
  const p = item as PendingPairingInfo | null;
  return !!p && typeof p.clientId === "string" && typeof p.name === "string" && typeof p.code === "string";
}

/** The code as the extension shows it: the first three characters, a space, the rest. */
export function spacedCode(code: string): string {
  return `${code.slice(0, 3)} ${code.slice(3)}`;
}

/** Asks to accept or decline each browser-extension pairing request, one at a time. */
export function PairingDialog() {
  const t = useTranslate();
  const toast = useToast();
  const [queue, setQueue] = useState<PendingPairingInfo[]>([]);
  // A request is answered once, even when a second click lands before the next one is drawn.
  const answered = useRef(new WeakSet<PendingPairingInfo>());

  useEffect(() => {
    let alive = true;
    backendClient.bridgePending().then(
      (list) => {
        const valid = Array.isArray(list) ? list.filter(isPairing) : [];
        if (alive && valid.length > 0) setQueue(valid);
      },
      () => {},
    );
    const release = holdSubscription(
      onBridgePair((request) => {
        if (!alive || !isPairing(request)) return;
        setQueue((q) => [...q.filter((x) => x.clientId !== request.clientId), request]);
      }),
    );
    return () => {
      alive = false;
      release();
    };
  }, []);

  const first = queue[0];
  if (!first) return null;

  const answer = (accept: boolean) => {
    if (answered.current.has(first)) return;
    answered.current.add(first);
    setQueue((q) => q.filter((x) => x !== first));
    backendClient.bridgeAnswer(first.clientId, accept).then(
      () => toast(accept ? translate("pair.accepted", { name: first.name }) : translate("pair.refused")),
      (err) => toast(errorText(err), true),
    );
  };

  return (
    <Modal title={t("pair.title")} onClose={() => answer(false)}>
      <div className="pairing">
        <p className="pair-body">
          <Rich pieces={t.rich("pair.body", { name: <b>{first.name}</b> })} />
        </p>
        <div className="pair-code" role="group" aria-label={t("pair.code")}>
          {spacedCode(first.code)}
        </div>
        <div className="hint">{t("pair.hint")}</div>
        <div className="row-gap pair-actions">
          <button type="button" className="btn" onClick={() => answer(false)}>
            {t("pair.refuse")}
          </button>
          <button type="button" className="btn primary" onClick={() => answer(true)}>
            {t("pair.accept")}
          </button>
        </div>
      </div>
    </Modal>
  );
}
