#!/usr/bin/env python3
"""One journey through the real window with the keyboard only: every key is sent by xdotool, the
page is only read through WebKitGTK's WebDriver (and told the language through its stored setting).

The program is started from a folder that holds a decoy vault of the same name as the real one in
~/Documents: on the welcome screen Tab reaches "Open an existing .kdbx vault", the picker starts in
Documents, where the name typed alone picks the real vault; the password and Enter unlock it; the
focus is then on the search field, Tab reaches the entry list as one stop, Ctrl+C copies the
selected entry's password (read back with xclip), and Ctrl+L locks, which also clears the clipboard.
A screenshot of the screen at the end goes to OUT_DIR as window-keys.png.

usage: window_keys.py QUILLMAR OUT_DIR   (exit 77 when no display server can start)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from window_driver import SKIP, Desktop, run_in_english, wait_for
from window_journeys import kx

MASTER = "keyboard master 58"
SECRET = "Kb0ard-only!secret"
DECOY_MASTER = "decoy master 11"


def make_vault(path, master, secret):
    kx(["db-create", "-q", "-p", "-t", "100", path], master, f"{master}\n")
    kx(["add", "-q", "-u", "me@example.org", "-p", path, "Mail"], master, f"{secret}\n")


class Keys:
    def __init__(self, desktop, check):
        self.desktop, self.driver, self.check = desktop, desktop.driver, check

    def focused(self):
        """The focused element as a person would name it: a field by its id, the list by its role,
        else its accessible name or its text."""
        return self.driver.script("""
            const el = document.activeElement;
            if (!el || el === document.body) return 'body';
            if (el.getAttribute('role') === 'listbox') return 'list';
            if (el.id) return '#' + el.id;
            return el.getAttribute('aria-label') || el.textContent.trim();""")

    def keys(self, *names):
        self.desktop.xdotool("key", "--delay", "60", *names)

    def type(self, text):
        self.desktop.xdotool("type", "--delay", "30", text)

    def focus_window(self):
        """Gives the window the keyboard and waits until the page hears keys: the toolkit takes a
        moment after the focus changes, and keys sent before then are lost."""
        window = wait_for("the window", lambda: self.desktop.windows(), 15)[0]
        self.desktop.xdotool("windowfocus", "--sync", window)
        self.driver.script("window.__keysHeard = 0; addEventListener('keydown', () => window.__keysHeard++); return true;")

        def heard():
            self.keys("shift")
            return self.driver.script("return window.__keysHeard > 0")
        wait_for("the page to hear keys", heard, 15)

    def clipboard(self):
        p = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.desktop.env, capture_output=True,
                           text=True, timeout=10)
        return p.stdout if p.returncode == 0 else ""

    def wait_focus(self, want, what):
        try:
            wait_for(what, lambda: self.focused() == want, 15)
        except AssertionError:
            pass
        return self.check(what, self.focused(), want)

    def journey(self, vault):
        d = self.driver
        self.focus_window()
        stops = []
        for _ in range(4):
            self.keys("Tab")
            stops.append(self.focused())
        self.check("Tab through the welcome screen", stops, ["Switch to dark mode", "Import KeePass file", "Create new vault",
                                                            "Open an existing .kdbx vault"])
        known = self.desktop.windows()
        self.keys("Return")
        # The name alone: the picker resolves it in the folder it starts in.
        self.desktop.answer_picker(known, "Keys.kdbx")
        wait_for("the chosen vault", lambda: d.text(".lock-form .lock-path"), 20)
        self.check("the picker started in Documents", d.text(".lock-form .lock-path"), vault)
        self.focus_window()
        self.wait_focus("#mp", "the password field has the focus")
        self.type(MASTER)
        self.keys("Return")
        wait_for("the workspace", lambda: d.script("return !!document.querySelector('#root [data-screen=workspace] .rows .row')"), 30)
        self.wait_focus("Search the vault", "after the unlock: the search field")
        self.keys("Tab")
        self.check("Tab: the add button", self.focused(), "New entry")
        self.keys("Tab")
        self.check("Tab: the entry list, one stop", self.focused(), "list")
        self.check("its active row", d.script(
            "return document.getElementById(document.activeElement.getAttribute('aria-activedescendant'))"
            "?.querySelector('b')?.textContent"), "Mail")
        self.keys("ctrl+c")
        wait_for("the password on the clipboard", lambda: self.clipboard() == SECRET, 15)
        self.check("Ctrl+C copied the password", self.clipboard(), SECRET)
        previous = d.page_load()
        self.keys("ctrl+l")
        d.wait_fresh_lock_screen(previous)
        self.check("Ctrl+L locked", wait_for("the vault offered again", lambda: d.text(".lock-form .lock-title"), 15),
                   "Unlock Keys.kdbx")
        wait_for("the clipboard cleared", lambda: self.clipboard() != SECRET, 15)
        self.check("the lock cleared the clipboard", self.clipboard() != SECRET, True)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, out_dir = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    for tool in ("WebKitWebDriver", "keepassxc-cli", "xdotool", "xclip"):
        if not shutil.which(tool):
            print(f"FAIL {tool} is not installed (run scripts/setup)")
            return 1
    # The program starts where this test runs: a folder with a decoy of the vault's name.
    started_in = tempfile.mkdtemp(prefix="quillmar-keys-cwd-")
    os.chdir(started_in)
    desktop = Desktop(program, "quillmar-keys-")
    if not desktop.xvfb:
        print("skip: no display server could be started")
        shutil.rmtree(started_in, ignore_errors=True)
        return SKIP

    def journey(check):
        docs = os.path.join(desktop.home, "Documents")
        os.makedirs(docs)
        vault = os.path.join(docs, "Keys.kdbx")
        make_vault(vault, MASTER, SECRET)
        make_vault(os.path.join(started_in, "Keys.kdbx"), DECOY_MASTER, "decoy")
        Keys(desktop, check).journey(vault)
        desktop.screenshot(os.path.join(out_dir, "window-keys.png"))

    try:
        return run_in_english(desktop, os.path.join(out_dir, "window-keys-failed.png"), journey)
    finally:
        shutil.rmtree(started_in, ignore_errors=True)

if __name__ == "__main__":
    sys.exit(main(sys.argv))
