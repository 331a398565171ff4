import { useEffect, useState } from "react";
import { errorText, backendClient } from "../backend/client";
import type { BridgeInfo } from "../backend/types";
import { Icon } from "../components/Icon";
import { useToast } from "../components/Toast";
import { useTranslate } from "../i18n/LanguageProvider";
import { Rich } from "./Rich";
import { useAlive } from "./useAlive";
import "../styles/ui-lock.css";

/** The settings box of the browser bridge: browser links and the paired extensions. */
export function BridgeSettingsBox() {
  const t = useTranslate();
  const toast = useToast();
  const alive = useAlive();
  const [info, setInfo] = useState<BridgeInfo | null>(null);

  useEffect(() => {
    backendClient.bridgeInfo().then(
      (reply) => alive.current && setInfo(reply),
      () => {},
    );
  }, [alive]);

  const act = (command: () => Promise<BridgeInfo>, success: string) => {
    command().then(
      (reply) => {
        if (alive.current) setInfo(reply);
        toast(success);
      },
      (err) => toast(errorText(err), true),
    );
  };

  if (!info) return null;
  const linked = info.browsers.filter((b) => b.linked).map((b) => b.browser);
  const missing = info.browsers.filter((b) => !b.linked).map((b) => b.browser);

  let links;
  if (!info.supported) {
    links = <div className="bridge-text">{t("bridge.unsupported")}</div>;
  } else if (info.browsers.length === 0) {
    links = <div className="bridge-text">{t("bridge.noBrowsers")}</div>;
  } else {
    let line = linked.length > 0 ? t("bridge.linkedTo", { list: linked.join(", ") }) : t("bridge.notLinked");
    if (linked.length > 0 && missing.length > 0) line += ` ${t("bridge.missing", { list: missing.join(", ") })}`;
    links = (
      <>
        <div className="bridge-text">{line}</div>
        <div className="row-gap">
          <button type="button" className="btn" onClick={() => act(backendClient.bridgeInstall, t("bridge.installed"))}>
            <Icon name="plug" /> {t(linked.length > 0 ? "bridge.relink" : "bridge.link")}
          </button>
          {linked.length > 0 && (
            <button type="button" className="btn" onClick={() => act(backendClient.bridgeUninstall, t("bridge.uninstalled"))}>
              {t("bridge.unlink")}
            </button>
          )}
        </div>
      </>
    );
  }

  return (
    <div className="box plain bridge">
      <div className="k">{t("bridge.title")}</div>
      {links}
      {info.clients.length > 0 && (
        <ul className="clients" aria-label={t("bridge.clients")}>
          {info.clients.map((c) => (
            <li key={c.id}>
              <div className="grow">
                <b>{c.name}</b>
                <span>
                  {t("bridge.pairedOn", { date: c.created })}
                  {c.lastUsed ? ` · ${t("bridge.lastUsed", { date: c.lastUsed })}` : ""}
                </span>
              </div>
              <button
                type="button"
                className="btn"
                onClick={() => act(() => backendClient.bridgeForget(c.id), t("bridge.removed", { name: c.name }))}
              >
                {t("common.remove")}
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="hint">
        <Rich
          pieces={t.rich("bridge.installHint", {
            folder: <code>extension/dist/chrome</code>,
            id: <code>{info.chromeExtensionId}</code>,
            pair: <b>{t("bridge.pairButton")}</b>,
          })}
        />
      </div>
    </div>
  );
}
