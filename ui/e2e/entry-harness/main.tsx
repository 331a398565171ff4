// A test page for the entry screens, built only by the browser checks: it mounts one screen over
// the demonstration backend behind a recording stand-in of the window shell.
import "@fontsource-variable/geist";
import "@fontsource-variable/geist-mono";
import "../../src/styles/app.css";
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { backendClient } from "../../src/backend/client";
import { createDemoBackend } from "../../src/backend/demo/demo";
import { chooseBackend } from "../../src/backend/start";
import type { GroupNode } from "../../src/backend/types";
import { DEMO_PASSWORD } from "../../src/config";
import { ToastHost } from "../../src/components/Toast";
import { applyLanguage } from "../../src/i18n/i18n";
import { LanguageProvider } from "../../src/i18n/LanguageProvider";
import { applyTheme } from "../../src/theme/theme";
import { EntryEditor } from "../../src/screens/EntryEditor";
import { EntryView } from "../../src/screens/EntryView";
import { OtpImportDialog } from "../../src/screens/OtpImportDialog";

const w = window as any; // eslint-disable-line @typescript-eslint/no-explicit-any
const demo = createDemoBackend("en");
w.__calls = [];
w.__QUILLMAR_SHELL__ = {
  invoke: (cmd: string, args: any) => { // eslint-disable-line @typescript-eslint/no-explicit-any
    w.__calls.push({ cmd, args, at: Date.now() });
    if (cmd === "plugin:dialog|open") return Promise.resolve("/demo/qr.png");
    if (cmd === "plugin:dialog|save") return Promise.resolve("/demo/out");
    if (cmd === "plugin:dialog|message") return Promise.resolve(args.buttons.OkCancelCustom[0]);
    if (cmd.startsWith("plugin:")) return Promise.resolve(null);
    return demo.invoke(cmd, args);
  },
  transformCallback: () => 0,
  unregisterCallback: () => {},
};

const params = new URLSearchParams(location.search);

function Harness() {
  const [ready, setReady] = useState<{ id: string; tree: GroupNode } | null>(null);
  const [version, setVersion] = useState(0);
  const [closed, setClosed] = useState(false);
  useEffect(() => {
    (async () => {
      await backendClient.open("/demo/Personal.kdbx", { password: DEMO_PASSWORD });
      const list = await backendClient.entries(null, null);
      const entry = list.find((e) => e.title === (params.get("title") ?? "GitHub")) ?? list[0];
      setReady({ id: entry.id, tree: await backendClient.groups() });
    })();
  }, []);
  if (closed) return <div data-harness="closed">closed</div>;
  if (!ready) return null;
  const screen = params.get("screen");
  const done = (what: string) => (value?: unknown) => {
    w.__done = { what, value };
    setClosed(true);
  };
  if (screen === "editor") {
    const id = params.get("edit") ? ready.id : null;
    return <EntryEditor id={id} groupId={ready.tree.id} tree={ready.tree} onClose={done("close")} onSaved={done("saved")} />;
  }
  if (screen === "otp") return <OtpImportDialog onClose={done("close")} onDone={() => (w.__importDone = true)} />;
  return (
    <div className="app">
      <section className="detail" data-harness="view">
        <EntryView id={ready.id} version={version} onEdit={() => {}} onChanged={() => setVersion((v) => v + 1)} />
      </section>
    </div>
  );
}

applyLanguage("en");
applyTheme();
void chooseBackend().then(() =>
  createRoot(document.getElementById("root")!).render(
    <LanguageProvider>
      <ToastHost>
        <Harness />
      </ToastHost>
    </LanguageProvider>,
  ),
);
