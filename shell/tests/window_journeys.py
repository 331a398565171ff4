#!/usr/bin/env python3
"""User journeys through the real window, checked with keepassxc-cli on the files they leave.

Under Xvfb, with fresh XDG folders and a temporary HOME, the page is driven through WebKitGTK's
WebDriver by clicks and typed keys (only the language is chosen through its stored setting); the
file pickers are answered with xdotool.
  1. create a vault on the welcome screen, add an entry, lock, unlock with the master password;
  2. with the vault open, add an entry and change another with keepassxc-cli, then edit that one
     in the window: the save merges the outside changes (the changed one into the history, from
     which it is restored) and leaves the previous file as a .bak; "Save now" merges one more;
  3. once locked, no secret is left in the page; a wrong master password shows the error text in
     English and, after switching the language in the settings, in Portuguese, and leaves the
     file byte-identical;
  4. open a keepassxc-cli KDBX 3.1 file through the KeePass import dialog, attach a file to an
     entry and move another to the recycle bin: the file becomes KDBX 4 with the original kept
     as the .bak;
  5. open a keepassxc-cli vault with a password and a key file through the lock screen's
     pickers; after a lock the remembered key file needs only the password again; add a group,
     move the entry into it with the editor and rename the group.
A screenshot of the screen at each journey's end goes to OUT_DIR as window-journey-N.png.

usage: window_journeys.py QUILLMAR OUT_DIR   (exit 77 when no display server can start)
"""
import hashlib
import os
import shutil
import subprocess
import sys
import time

from window_driver import SKIP, Desktop, run_in_english, wait_for

MASTER = "journey master 42"
OLD_MASTER = "old house key 31"
KEYED_MASTER = "keyed master 77"

# A small KeePass XML file that keepassxc-cli turns into a KDBX 3.1 vault (AES-KDF).
OLD_XML = """<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile><Meta><Generator>journeys</Generator><DatabaseName>Old house</DatabaseName></Meta>
<Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Root</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Shop</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>
<String><Key>Title</Key><Value>Bakery</Value></String>
<String><Key>UserName</Key><Value>baker</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">flour-2-go</Value></String>
</Entry></Group>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID>
<String><Key>Title</Key><Value>Garage</Value></String>
<String><Key>Password</Key><Value ProtectInMemory="True">door-code-9</Value></String>
</Entry>
</Group></Root></KeePassFile>
"""


def kx(args, password, extra_input=""):
    """keepassxc-cli with the master password (and any further answers) on standard input."""
    p = subprocess.run(["keepassxc-cli", *args], input=f"{password}\n{extra_input}", capture_output=True, text=True,
                       timeout=60)
    if p.returncode != 0:
        raise RuntimeError(f"keepassxc-cli {args[0]} exited {p.returncode}: {p.stderr.strip()[-400:]}")
    return p.stdout


def kx_attr(path, password, entry, attribute):
    return kx(["show", "-q", "-s", "-a", attribute, path, entry], password).rstrip("\n")


def kx_list(path, password, key_file=None):
    key = ["-k", key_file] if key_file else []
    return sorted(kx(["ls", "-q", "-R", "-f", *key, path], password).split("\n")[:-1])


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def pixels_apart(a, b):
    p = subprocess.run(["/usr/bin/compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    try:
        return float(p.stderr.split()[0])
    except (IndexError, ValueError):
        return float("inf")


def kdbx_version(path):
    with open(path, "rb") as f:
        head = f.read(12)
    return f"{int.from_bytes(head[10:12], 'little')}.{int.from_bytes(head[8:10], 'little')}"


class Journeys:
    def __init__(self, desktop, out_dir, check):
        self.desktop, self.driver, self.out_dir, self.check = desktop, desktop.driver, out_dir, check
        self.docs = os.path.join(desktop.home, "Documents")
        os.makedirs(self.docs)
        self.vault = os.path.join(self.docs, "Journeys.kdbx")

    # ---- what the page shows ----
    def screen(self, name, seconds=30):
        wait_for(f"the {name} screen", lambda: self.driver.script(
            "return !!document.querySelector(`#root [data-screen=${arguments[0]}]`)", name), seconds)

    def no_modal(self):
        wait_for("the dialog to close", lambda: self.driver.script("return !document.querySelector('.scrim')"))

    def rows(self):
        return self.driver.script("return [...document.querySelectorAll('.rows .row b')].map(b => b.textContent)")

    def wait_rows(self, want):
        return wait_for(f"entry rows {want}", lambda: sorted(self.rows()) == sorted(want) and self.rows(), 15)

    def open_settings(self):
        self.driver.click_text(".side .bottom button", "Settings")
        # The settings arrive after the dialog opens and push its buttons down: a click before then misses.
        self.driver.find("#s-lock")

    def alert(self):
        return wait_for("an error under the form", lambda: self.driver.text(".lock-form .error[role=alert]"), 20)

    def shot(self, n):
        # The screen lags the page by a frame or more: taken again until two pictures agree but
        # for a few pixels (a blinking caret).
        path = os.path.join(self.out_dir, f"window-journey-{n}.png")
        previous = path + ".previous.png"
        for attempt in range(12):
            time.sleep(0.3)
            if not self.desktop.screenshot(path):
                break
            if attempt and pixels_apart(path, previous) < 500:
                break
            shutil.copyfile(path, previous)
        if os.path.exists(previous):
            os.remove(previous)
        print(f"screenshot: {path}", flush=True)

    # ---- the journeys ----
    def create_add_lock_unlock(self):
        d = self.driver
        d.click_text(".panel button", "Create new vault")
        d.replace("#vn", "Journeys")
        known = self.desktop.windows()
        d.click(".modal .keyfile")
        # The save picker proposes "Journeys.kdbx"; the full path is typed over the name.
        self.desktop.answer_picker(known, self.vault, location_bar=False)
        wait_for("the chosen file", lambda: d.text(".modal .keyfile.chosen"), 15)
        self.check("file chosen in the dialog", d.text(".modal .keyfile.chosen"), "Journeys.kdbx")
        d.type("#np1", MASTER)
        d.type("#np2", MASTER)
        d.click(".modal footer .btn.primary")
        self.screen("workspace")
        self.check("vault name in the side bar", d.text(".side .brand b"), "Journeys")

        d.click(".addbtn")
        d.type("#e-title", "Mail")
        d.type("#e-user", "me@example.com")
        d.type("#e-url", "https://mail.example.com")
        d.type("#e-pw", "Tr0ub4dor&3-mail")
        d.type("#e-notes", "second inbox")
        d.click(".add-field")
        d.type(".custom-field .name input", "PIN")
        d.type(".custom-field .grow input", "2468")
        d.click(".modal footer .btn.primary")
        self.no_modal()
        self.wait_rows(["Mail"])

        d.lock_by(lambda: d.click(".lockbtn"))
        self.screen("lock")
        self.check("lock screen names the vault", wait_for("the vault's title", lambda: d.text(".lock-form .lock-title")),
                   "Unlock Journeys.kdbx")
        d.type("#mp", MASTER)
        d.click(".lock-form button[type=submit]")
        self.screen("workspace")
        self.wait_rows(["Mail"])
        self.check("entry password shown after unlock", self.reveal_password(), "Tr0ub4dor&3-mail")
        self.shot(1)

        self.check("keepassxc-cli lists the entry", kx_list(self.vault, MASTER),
                   ["Mail", "Recycle Bin/", "Recycle Bin/[empty]"])
        self.check("keepassxc-cli fields", {a: kx_attr(self.vault, MASTER, "Mail", a)
                                            for a in ("Password", "UserName", "URL", "Notes", "PIN")},
                   {"Password": "Tr0ub4dor&3-mail", "UserName": "me@example.com", "URL": "https://mail.example.com",
                    "Notes": "second inbox", "PIN": "2468"})

    def reveal_password(self):
        d = self.driver
        d.click(".detail button[aria-label='Show password']")
        return wait_for("the shown password", lambda: (d.text(".detail [data-testid=password]") or "").strip()
                        .replace("•", "") or None, 10)

    def outside_change_merged(self):
        d = self.driver
        kx(["add", "-q", "-u", "neighbour", "-p", self.vault, "Outside"], MASTER, "from-keepassxc\n")
        # The same entry changed on both sides: the later change (the window's) wins and the
        # outside one goes to the entry's history. Times in the file have whole seconds.
        kx(["edit", "-q", "-u", "me@keepassxc.example", self.vault, "Mail"], MASTER)
        time.sleep(1.1)
        before_edit = digest(self.vault)
        d.click_text(".detail button", "Edit")
        wait_for("the editor's form", lambda: d.script("return document.querySelector('#e-user')?.value"), 15)
        d.replace("#e-user", "me@example.org")
        d.click(".modal footer .btn.primary")
        self.no_modal()
        # The list is read again after the save: the merged entry shows beside the edited one.
        self.wait_rows(["Mail", "Outside"])
        self.check("file holds every change", kx_list(self.vault, MASTER),
                   ["Mail", "Outside", "Recycle Bin/", "Recycle Bin/[empty]"])
        self.check("edit in the file", kx_attr(self.vault, MASTER, "Mail", "UserName"), "me@example.org")
        self.check("outside entry kept", kx_attr(self.vault, MASTER, "Outside", "Password"), "from-keepassxc")
        bak = self.vault + ".bak"
        self.check("backup beside the file", os.path.exists(bak), True)
        if os.path.exists(bak):
            # The backup is the file as it was before this save: keepassxc-cli's version.
            self.check("backup is the outside version", digest(bak), before_edit)
        d.click_text(".detail .foot button", "History: 2 versions")
        versions = wait_for("the history", lambda: d.script(
            "return [...document.querySelectorAll('.hist li .grow')].map(v => v.innerText.split('\\n')[0])"), 10)
        self.check("both earlier versions in the history, newest first", versions,
                   ["Mail · me@keepassxc.example", "Mail · me@example.com"])
        self.shot(2)
        # Restoring the top version brings back keepassxc-cli's change, the window's goes to history.
        d.click(".hist li button")
        self.no_modal()
        wait_for("the restored version", lambda: "me@keepassxc.example" in (d.text(".detail") or ""), 10)
        self.check("restored version in the file", kx_attr(self.vault, MASTER, "Mail", "UserName"),
                   "me@keepassxc.example")

        # "Save now" in the settings merges an outside change too, and the list shows it.
        kx(["add", "-q", "-u", "later", self.vault, "Later"], MASTER)
        self.open_settings()
        d.click_text(".modal button", "Save now")
        wait_for("the saved notice", lambda: "Vault saved" in (d.text(".toasts") or ""), 10)
        d.click(".modal header button")
        self.no_modal()
        self.wait_rows(["Later", "Mail", "Outside"])

    def wrong_password(self):
        d = self.driver
        d.lock_by(lambda: d.click(".lockbtn"))
        self.screen("lock")
        self.check("no secret left in the locked page", d.script(
            "return ['Tr0ub4dor&3-mail', arguments[0], '2468'].filter(s => document.documentElement.outerHTML.includes(s)"
            " || [...document.querySelectorAll('input')].some(i => i.value.includes(s)))", MASTER), [])
        texts = {}
        for lang in ("en", "pt"):
            if lang == "pt":
                # Unlock, switch the language in the settings, lock again.
                d.type("#mp", MASTER)
                d.click(".lock-form button[type=submit]")
                self.screen("workspace")
                self.open_settings()
                d.click_text(".modal .seg button", "Português")
                d.click(".modal header button")
                self.no_modal()
                d.lock_by(lambda: d.click(".lockbtn"))
                self.screen("lock")
            before = digest(self.vault)
            d.type("#mp", "not the master password")
            d.click(".lock-form button[type=submit]")
            texts[lang] = self.alert()
            self.check(f"file unchanged by a wrong password ({lang})", digest(self.vault), before)
            d.replace("#mp", "\ue017")  # Delete: the field is cleared for the next try
        self.check("wrong password texts", texts, {"en": "wrong master password or key file",
                                                   "pt": "password mestra ou key file incorretos"})
        self.check("lock screen in Portuguese", d.text(".lock-form button[type=submit]"), "Desbloquear")
        self.shot(3)

    def import_and_recycle(self):
        d = self.driver
        # Back to English through the stored choice, as the next start would read it.
        d.script("localStorage.setItem('quillmar.lang', 'en'); location.reload(); return true;")
        self.screen("lock")
        wait_for("English", lambda: d.text(".lock-form button[type=submit]") == "Unlock", 15)
        xml = os.path.join(self.desktop.home, "old.xml")
        old = os.path.join(self.docs, "Old house.kdbx")
        with open(xml, "w") as f:
            f.write(OLD_XML)
        kx(["import", "-q", "-t", "100", "-p", xml, old], OLD_MASTER, f"{OLD_MASTER}\n")
        self.check("keepassxc-cli made a KDBX 3.1 file", kdbx_version(old), "3.1")

        original = digest(old)
        d.click_text(".lock-form button", "Import KeePass file")
        known = self.desktop.windows()
        d.click(".modal .keyfile")
        self.desktop.answer_picker(known, old)
        wait_for("the chosen file", lambda: d.text(".modal .keyfile.chosen"), 15)
        d.type("#ip", OLD_MASTER)
        d.click(".modal footer .btn.primary")
        banner = wait_for("the file's summary", lambda: d.text(".modal .import-step2 .banner"), 20)
        self.check("summary names KDBX 3.1", "KDBX 3.1" in banner, True)
        self.check("dialog says the format changes on save", "KDBX 4" in d.text(".modal .choice.on"), True)
        self.check("entries counted", d.script(
            "return [...document.querySelectorAll('.modal .stat')].map(s => s.textContent)")[0], "2entries")
        d.click(".modal footer .btn.primary")
        self.screen("workspace")
        self.wait_rows(["Bakery", "Garage"])

        # An attachment with every byte value, added through the open picker.
        blob = os.path.join(self.desktop.home, "scan.bin")
        with open(blob, "wb") as f:
            f.write(bytes(range(256)) * 40)
        d.click_text(".rows .row", "Bakery")
        wait_for("the Bakery entry", lambda: "Bakery" in (d.text(".detail") or ""), 10)
        known = self.desktop.windows()
        d.click_text(".detail button", "Add attachment")
        self.desktop.answer_picker(known, blob)
        wait_for("the attachment listed", lambda: "scan.bin" in (d.text(".detail") or ""), 15)
        exported = os.path.join(self.desktop.home, "exported.bin")
        kx(["attachment-export", "-q", old, "Shop/Bakery", "scan.bin", exported], OLD_MASTER)
        self.check("keepassxc-cli exports the attachment byte for byte", digest(exported), digest(blob))
        self.check("first change saved in the format the dialog announced", kdbx_version(old).startswith("4."), True)
        self.check("the KDBX 3.1 original kept as the backup", digest(old + ".bak"), original)

        d.click_text(".rows .row", "Garage")
        wait_for("the Garage entry", lambda: "Garage" in (d.text(".detail") or ""), 10)
        d.click(".detail .btn.danger")
        self.wait_rows(["Bakery"])
        self.shot(4)

        listed = kx_list(old, OLD_MASTER)
        self.check("keepassxc-cli sees Garage in the recycle bin", listed, ["Recycle Bin/", "Recycle Bin/Garage",
                                                                           "Shop/", "Shop/Bakery"])
        self.check("recycled entry keeps its password", kx_attr(old, OLD_MASTER, "Recycle Bin/Garage", "Password"),
                   "door-code-9")

    def open_with_key_file(self):
        d = self.driver
        keyed = os.path.join(self.docs, "Keyed.kdbx")
        key = os.path.join(self.docs, "Keyed.keyx")
        # keepassxc-cli writes a new XML (version 2.0) key file for the vault it creates.
        kx(["db-create", "-q", "-p", "-t", "100", "--set-key-file", key, keyed], KEYED_MASTER, f"{KEYED_MASTER}\n")
        kx(["add", "-q", "-u", "door", "-k", key, keyed, "Front door"], KEYED_MASTER)
        d.lock_by(lambda: d.click(".lockbtn"))
        self.screen("lock")
        known = self.desktop.windows()
        d.click_text(".lock-form button", "Open another vault")
        self.desktop.answer_picker(known, keyed)
        wait_for("the chosen vault", lambda: d.text(".lock-form .lock-title") == "Unlock Keyed.kdbx", 15)
        d.type("#mp", KEYED_MASTER)
        d.click(".lock-form button.keyfile")
        self.desktop.answer_picker(known, key)
        wait_for("the chosen key file", lambda: "Keyed.keyx" in (d.text(".lock-form") or ""), 15)
        d.click(".lock-form button[type=submit]")
        self.screen("workspace")
        self.wait_rows(["Front door"])

        # The recent list keeps the key file: after a lock only the password is asked again.
        d.lock_by(lambda: d.click(".lockbtn"))
        self.screen("lock")
        wait_for("the vault and its key file", lambda: "Keyed.keyx" in (d.text(".lock-form") or ""), 15)
        self.check("vault chosen after the lock", d.text(".lock-form .lock-title"), "Unlock Keyed.kdbx")
        d.type("#mp", KEYED_MASTER)
        d.click(".lock-form button[type=submit]")
        self.screen("workspace")
        self.wait_rows(["Front door"])

        # A new group from the side bar, the entry moved into it by the editor, the group renamed.
        d.click(".navhead button[aria-label='New group']")
        d.type(".modal input", "Home")
        d.click(".modal footer .btn.primary")
        self.no_modal()
        d.click_text(".side nav button", "All entries")
        self.wait_rows(["Front door"])
        d.click_text(".detail button", "Edit")
        d.click_text("#e-group option", "Home")
        d.click(".modal footer .btn.primary")
        self.no_modal()
        wait_for("the entry in Home", lambda: d.text(".rows .row .g") == "Home", 10)
        self.check("keepassxc-cli sees the move", kx_list(keyed, KEYED_MASTER, key), ["Home/", "Home/Front door"])
        d.click_text(".side nav button", "Home")
        d.click(".meta button[aria-label='Rename group']")
        d.replace(".modal input", "House")
        d.click(".modal footer .btn.primary")
        self.no_modal()
        wait_for("the renamed group", lambda: "House" in (d.text(".side nav") or ""), 10)
        self.check("keepassxc-cli sees the rename", kx_list(keyed, KEYED_MASTER, key), ["House/", "House/Front door"])
        self.shot(5)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, out_dir = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    # scripts/setup installs every tool: one missing is a failure, not a reason to skip.
    for tool in ("WebKitWebDriver", "keepassxc-cli", "xdotool"):
        if not shutil.which(tool):
            print(f"FAIL {tool} is not installed (run scripts/setup)")
            return 1
    desktop = Desktop(program, "quillmar-journeys-")
    if not desktop.xvfb:
        print("skip: no display server could be started")
        return SKIP

    def journeys(check):
        runs = Journeys(desktop, out_dir, check)
        for n, journey in enumerate((runs.create_add_lock_unlock, runs.outside_change_merged, runs.wrong_password,
                                     runs.import_and_recycle, runs.open_with_key_file), 1):
            started = time.time()
            journey()
            print(f"measure: journey {n} ({journey.__name__}) in {time.time() - started:.1f} s", flush=True)
    return run_in_english(desktop, os.path.join(out_dir, "window-journey-failed.png"), journeys)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
