#!/usr/bin/env python3
"""The real window under Xvfb, driven through WebKitGTK's WebDriver.

Starts the program with fresh XDG folders, checks that the page comes from the embedded assets
with the script interface, that commands round-trip and that the gate refuses what it must (calls
from a frame or without the page's key too), that private folders are 0700, that a copied secret
carries the password-manager hint and leaves the clipboard after its delay and on lock, that the
pickers answer (a stored name proposed without its folders) and leave no recent files, waits for
the lock screen and saves a screenshot as window-smoke.png in OUT_DIR.

With --auto-lock it instead reloads the page once, then leaves a new vault idle until the
auto-lock watcher locks it (about a minute): the page hears "vault-locked" with "inactivity" once
(not also through the first load's listener), and a fresh page shows the lock screen's notice.

usage: window_smoke.py QUILLMAR OUT_DIR [--auto-lock]   (exit 77 when no display server can start)
"""
import json
import os
import shutil
import subprocess
import sys
import time

from window_driver import SKIP, Checks, Desktop, wait_for


def main(argv):
    if len(argv) not in (3, 4) or (len(argv) == 4 and argv[3] != "--auto-lock"):
        print(__doc__, file=sys.stderr)
        return 2
    program, out_dir = os.path.abspath(argv[1]), argv[2]
    auto_lock = len(argv) == 4
    webdriver = shutil.which("WebKitWebDriver")
    if not webdriver:
        print("skip: WebKitWebDriver is not installed")
        return SKIP
    desktop = Desktop(program, "quillmar-smoke-")
    if not desktop.xvfb:
        print("skip: no display server could be started")
        return SKIP
    home, env, driver = desktop.home, desktop.env, desktop.driver
    check = Checks()
    failures = check.failures

    try:
        started = time.time()
        desktop.start()
        wait_for("the lock screen", lambda: driver.script(
            "return !!document.querySelector('#root [data-screen=lock]')"), 30)
        drawn = time.time() - started
        print(f"measure: session start to lock screen in the page: {drawn * 1000:.0f} ms")
        shot = os.path.join(out_dir, "window-auto-lock.png" if auto_lock else "window-smoke.png")

        if desktop.screenshot(shot):
            print(f"measure: session start to the window painted on screen: {(time.time() - started) * 1000:.0f} ms")

        timing = driver.script("""
            const nav = performance.getEntriesByType('navigation')[0];
            return {dom: nav.domContentLoadedEventEnd, load: nav.loadEventEnd};""")
        print(f"measure: in the page: DOMContentLoaded {timing['dom']:.0f} ms, load {timing['load']:.0f} ms")
        if auto_lock:
            # An idle vault is locked by the watcher and the page hears "vault-locked".
            settings = {"autoLockMinutes": 1, "clipboardClearSeconds": 30, "groupSort": "name", "quickUnlock": True,
                        "recent": []}
            driver.invoke("settings_set", {"settings": settings})
            # The events heard are kept where they outlive the page's process.
            # With a number, callbacks are taken until that one: the page's own subscriptions may not
            # have taken theirs yet when the test asks.
            listen = """window.__smokeLocked = [];
                const s = window.__QUILLMAR_SHELL__;
                const [upTo] = arguments;
                let handler;
                do {
                    handler = s.transformCallback((e) => {
                        window.__smokeLocked.push(e);
                        localStorage.setItem('quillmar.smoke.locked', JSON.stringify(window.__smokeLocked));
                    });
                } while (upTo !== null && handler < upTo);
                s.invoke('plugin:event|listen', {event: 'vault-locked', target: {kind: 'Any'}, handler});
                return handler;"""
            # Listeners belong to their page: after a reload, whose page numbers its callbacks from 1
            # again, the first page's listener must not reach the new page's callback of that number.
            before = driver.script(listen, None)
            driver.script("location.reload(); return true;")
            wait_for("the page again", lambda: driver.script(
                "return !window.__smokeLocked && !!document.querySelector('#root [data-screen=lock]')"), 30)
            check("the same callback number after the reload", driver.script(listen, before), before)
            fresh_load = driver.page_load()
            created = driver.invoke("vault_create", {"path": f"{home}/idle.kdbx", "name": "Idle",
                                                     "password": "correct horse battery", "keyFile": None})
            check("vault open", created.get("ok", created).get("unlocked"), True)
            opened_at = time.time()
            # The page hears "vault-locked" once; then a fresh page shows the lock screen with the notice.
            driver.wait_fresh_lock_screen(fresh_load, 90)
            print(f"measure: idle vault locked after {time.time() - opened_at:.1f} s (setting: 60 s, checks every 5 s)")
            events = json.loads(driver.script("return localStorage.getItem('quillmar.smoke.locked') ?? '[]'"))
            check("one event, payload inactivity", [(e["event"], e["payload"]) for e in events],
                  [("vault-locked", "inactivity")])
            check("the fresh lock screen tells why", wait_for("the notice", lambda: driver.text("[data-testid=lock-notice]")),
                  "The vault was locked due to inactivity.")
            check("vault locked", driver.invoke("vault_status")["ok"]["unlocked"], False)
        else:
            check("page address", driver.script("return location.href"), "quillmar://localhost/index.html")
            check("window title", driver.script("return document.title"), "Quillmar")
            check("inside the shell", driver.script("return typeof window.__QUILLMAR_SHELL__?.invoke"), "function")
            check("script, stylesheet and fonts from our origin", driver.script("""
                const ours = (url) => typeof url === 'string' && url.startsWith('quillmar://localhost/assets/');
                const scripts = [...document.scripts];
                return scripts.length > 0 && scripts.every(s => ours(s.src))
                    && [...document.styleSheets].some(s => ours(s.href))
                    && [...document.fonts].some(f => f.status === 'loaded' && f.family.includes('Geist'))"""), True)
            check("local storage usable", driver.script(
                "localStorage.setItem('quillmar.smoke', '1'); return localStorage.getItem('quillmar.smoke')"), "1")
            check("no other origin in the window", driver.script("""
                const opened = window.open('https://example.com/');
                location.assign('https://example.com/');
                return opened === null;"""), True)
            time.sleep(0.5)
            check("page still ours", driver.script("return location.href"), "quillmar://localhost/index.html")
            check("policy blocks other servers", driver.script("""
                const done = arguments[0];
                document.addEventListener('securitypolicyviolation', (e) => done(e.effectiveDirective), {once: true});
                fetch('http://127.0.0.1:9/').catch(() => {});""", asynchronous=True), "connect-src")
            check("core_version", driver.invoke("core_version"), {"ok": "0.2.0"})
            check("vault_status", driver.invoke("vault_status"),
                  {"ok": {"unlocked": False, "path": None, "info": None, "unsaved": False}})
            check("unknown command", driver.invoke("no_such_command"), {"err": "Command no_such_command not found"})
            check("clipboard refused", driver.invoke("plugin:clipboard-manager|read_text"),
                  {"err": "Command plugin:clipboard-manager|read_text not allowed by ACL"})
            check("mailto refused", driver.invoke("plugin:opener|open_url", {"url": "mailto:a@example.com"}),
                  {"err": "Not allowed to open url mailto:a@example.com"})
            opened = driver.invoke("vault_open", {"path": f"{home}/missing.kdbx", "password": "x", "keyFile": None})
            check("async command answers", opened.get("err", "").startswith("could not read the file"), True)
            listen = driver.invoke("plugin:event|listen", {"event": "vault-locked", "target": {"kind": "Any"},
                                                           "handler": 1})
            check("listen answers a number", isinstance(listen.get("ok"), int), True)

            # Only our top frame holds the key: a frame in our page gets no answer, nor does a
            # call that goes round the injected script.
            check("a direct call without the key", driver.script("""
                const done = arguments[0];
                window.webkit.messageHandlers.quillmar.postMessage(JSON.stringify({cmd: 'core_version', args: {}}))
                    .then((a) => done(JSON.parse(typeof a === 'string' ? a : new TextDecoder().decode(Uint8Array.from(a)))),
                          (e) => done(String(e)));""", asynchronous=True),
                  {"err": "the call does not come from our page"})
            frame = driver.script("""const f = document.createElement('iframe');
                f.setAttribute('sandbox', 'allow-scripts');
                f.srcdoc = '<p>frame</p>';
                document.body.appendChild(f);
                return f;""")
            time.sleep(0.5)
            driver.call("POST", f"/session/{driver.session}/frame", {"id": frame})
            check("a sandboxed frame is refused", driver.script("""
                const done = arguments[0];
                const port = window.webkit?.messageHandlers?.quillmar;
                if (!port) return done('no handler');
                port.postMessage(['0'.repeat(96), JSON.stringify({cmd: 'vault_status', args: {}})])
                    .then((a) => done(JSON.parse(typeof a === 'string' ? a : new TextDecoder().decode(Uint8Array.from(a)))),
                          (e) => done(String(e)));""", asynchronous=True),
                  {"err": "the call does not come from our page"})
            check("no script interface in the frame", driver.script("return typeof window.__QUILLMAR_SHELL__"),
                  "undefined")
            driver.call("POST", f"/session/{driver.session}/frame", {"id": None})
            driver.script("document.querySelector('iframe').remove(); return true;")
            for folder in ("config", "data", "cache"):
                check(f"{folder} folder is private", oct(os.stat(f"{home}/{folder}/app.quillmar").st_mode & 0o777), "0o700")

            # A copied password reaches the real clipboard and is taken off it after the delay.
            settings = {"autoLockMinutes": 5, "clipboardClearSeconds": 5, "groupSort": "name", "quickUnlock": True,
                        "recent": []}
            check("settings_set", driver.invoke("settings_set", {"settings": settings})["ok"]["clipboardClearSeconds"], 5)
            check("settings.json is private", oct(os.stat(f"{home}/config/app.quillmar/settings.json").st_mode & 0o777),
                  "0o600")
            created = driver.invoke("vault_create", {"path": f"{home}/smoke.kdbx", "name": "Smoke",
                                                     "password": "correct horse battery", "keyFile": None})
            check("vault_create", created.get("ok", created).get("unlocked"), True)
            root = driver.invoke("groups")["ok"]["id"]
            entry = {"title": "Mail", "username": "me", "password": "S3cret-smoke", "url": "", "notes": "", "tags": [],
                     "otp": None, "customFields": []}
            entry_id = driver.invoke("entry_save", {"id": None, "group": root, "input": entry})["ok"]
            check("entry_copy", driver.invoke("entry_copy", {"id": entry_id, "field": "password"}), {"ok": 5})

            # A reply long enough to come in pieces, with characters of every UTF-8 length across
            # the pieces' ends, reaches the page whole; so does the short one after it. A long list
            # again names the entries the page holds already: those it gives are the page's own,
            # and an entry changed since comes anew.
            long_list = driver.script(r"""
                const [root, mail, done] = arguments;
                const s = window.__QUILLMAR_SHELL__;
                const title = "a\u00e9\u20ac\u{1d11e}".repeat(150000);
                const input = {title, username: "long", password: "", url: "", notes: "", tags: [], otp: null,
                               customFields: []};
                (async () => {
                  const id = await s.invoke("entry_save", {id: null, group: root, input});
                  const list = await s.invoke("entries", {group: null, query: null});
                  const again = await s.invoke("entries", {group: null, query: null});
                  const version = await s.invoke("core_version", {});
                  await s.invoke("entry_save", {id: mail, group: root, input: {title: "Mail, renamed", username: "me",
                    password: "S3cret-smoke", url: "", notes: "", tags: [], otp: null, customFields: []}});
                  const renamed = await s.invoke("entries", {group: null, query: null});
                  const found = await s.invoke("entries", {group: null, query: "long"});
                  const long = (l) => l.find((e) => e.id === id);
                  return {whole: long(list)?.title === title, titles: list.map((e) => e.title.length),
                          same: JSON.stringify(again) === JSON.stringify(list), version,
                          held: long(again) === long(list) && long(renamed) === long(list) && long(found) === long(list),
                          renamed: renamed.map((e) => (e.title === title ? "long" : e.title)), found: found.length};
                })().then(done, (e) => done({err: String(e)}));""", root, entry_id, asynchronous=True)
            check("a reply in pieces", long_list, {"whole": True, "titles": [750000, 4], "same": True, "version": "0.2.0",
                                                   "held": True, "renamed": ["long", "Mail, renamed"],
                                                   "found": 1})

            def clipboard(target=None):
                r = subprocess.run(["xclip", "-o", "-selection", "clipboard", *(["-t", target] if target else [])],
                                   env=env, capture_output=True, text=True, timeout=5)
                return r.stdout
            check("clipboard holds the copy", clipboard(), "S3cret-smoke")
            targets = clipboard("TARGETS").split()
            check("text targets and the password-manager hint",
                  all(t in targets for t in ("UTF8_STRING", "STRING", "text/plain", "x-kde-passwordManagerHint")), True)
            check("the hint says secret", clipboard("x-kde-passwordManagerHint"), "secret")
            wait_for("the clipboard to be cleared", lambda: clipboard() == "", 15)
            check("clipboard cleared after the delay", clipboard(), "")

            # Locking takes a copy off the clipboard long before its delay.
            settings["clipboardClearSeconds"] = 600
            driver.invoke("settings_set", {"settings": settings})
            check("entry_copy, long delay", driver.invoke("entry_copy", {"id": entry_id, "field": "password"}),
                  {"ok": 600})
            check("clipboard holds the second copy", clipboard(), "S3cret-smoke")
            # Locking replaces the page's process: a fresh page shows the lock screen.
            driver.lock_by(lambda: driver.invoke("vault_lock"))
            check("clipboard cleared on lock", clipboard(), "")

            # The pickers are real file choosers: a typed path comes back, as does the proposed name.
            known = desktop.windows()
            with open(f"{home}/pick.kdbx", "w") as f:
                f.write("not a vault")
            driver.script("""window.__smokePick = window.__QUILLMAR_SHELL__.invoke('plugin:dialog|open',
                {options: {multiple: false, directory: false, filters: [{name: 'KeePass', extensions: ['kdbx']}]}});
                return true;""")
            desktop.answer_picker(known, f"{home}/pick.kdbx")
            check("open picker answer", driver.script("window.__smokePick.then(arguments[0]);", asynchronous=True),
                  f"{home}/pick.kdbx")
            driver.script("""window.__smokeSave = window.__QUILLMAR_SHELL__.invoke('plugin:dialog|save',
                {options: {defaultPath: arguments[0], filters: [{name: 'KeePass', extensions: ['kdbx']}]}});
                return true;""", f"{home}/New.kdbx")
            desktop.answer_picker(known)
            check("save picker answer", driver.script("window.__smokeSave.then(arguments[0]);", asynchronous=True),
                  f"{home}/New.kdbx")
            # A name stored in a vault never chooses the folder: only its last component is proposed.
            os.makedirs(f"{home}/config/autostart", exist_ok=True)
            driver.script("""window.__smokeSave = window.__QUILLMAR_SHELL__.invoke('plugin:dialog|save',
                {options: {defaultPath: arguments[0]}}); return true;""", f"{home}/config/autostart/x.desktop")
            desktop.answer_picker(known)
            check("save picker proposes the last component at home",
                  driver.script("window.__smokeSave.then(arguments[0]);", asynchronous=True), f"{home}/x.desktop")
            # Chosen vaults and key files stay out of the desktop's recent-files list.
            time.sleep(1)
            recent = f"{home}/data/recently-used.xbel"
            check("no picked file in recently-used.xbel",
                  os.path.exists(recent) and ("pick.kdbx" in open(recent).read() or "New.kdbx" in open(recent).read()),
                  False)

            # A confirmation shows as a real dialog; Escape answers with the cancelling button.
            driver.script("""window.__smokeDialog = window.__QUILLMAR_SHELL__.invoke('plugin:dialog|message',
                {message: 'Delete it?', title: 'Smoke confirm', kind: 'warning',
                 buttons: {OkCancelCustom: ['Delete', 'Keep']}}); return true;""")
            dialog = subprocess.run(["xdotool", "search", "--sync", "--name", "Smoke confirm"], env=env,
                                    capture_output=True, text=True, timeout=15).stdout.split()
            check("dialog shown", len(dialog) >= 1, True)
            if dialog:
                subprocess.run(["xdotool", "windowfocus", "--sync", dialog[0], "key", "Escape"], env=env, timeout=15)
            check("dialog answer", driver.script("window.__smokeDialog.then(arguments[0]);", asynchronous=True), "Keep")

        # The final picture: the lock screen as X shows it.
        desktop.screenshot(shot)
        driver.page_screenshot(shot.replace(".png", "-view.png"))
        print(f"screenshot: {shot}")

        if not auto_lock:
            # Closing the window and starting again keeps the page's storage.
            desktop.restart()
            check("storage kept after a restart", driver.script("return localStorage.getItem('quillmar.smoke')"), "1")
    except Exception as e:  # report and fail; the cleanup below always runs
        print(f"FAIL {type(e).__name__}: {e}")
        failures.append("run")
    finally:
        desktop.close()
    return check.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
