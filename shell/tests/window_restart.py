#!/usr/bin/env python3
"""The window outlives its page's process: under Xvfb, the page's process (WebKitWebProcess, a
descendant of the program) is killed with SIGKILL as a crash would end it.
  1. while unlocked, with a change that could not be saved (the vault's folder went away): a new
     process loads the page, which shows the workspace with the change and the unsaved mark and
     says that the window was restarted;
  2. while locked: the lock screen comes back with the same notice;
  3. in a new run of the program, three kills within a minute: the first two bring the open
     vault's workspace back, the third locks the vault and shows the lock screen with its notice.

Screenshots of the first restart and of the last go to OUT_DIR as window-restart-1.png and -2.png.

usage: window_restart.py QUILLMAR OUT_DIR   (exit 77 when no display server can start)
"""
import os
import shutil
import signal
import sys

from window_driver import SKIP, Checks, Desktop, page_processes, wait_for

MASTER = "restart master 64"
RESTARTED = ("The window was restarted after a problem. The vault and your changes are kept; an entry form that was "
             "open and not saved was lost.")
RESTARTED_LOCKED = ("The window was restarted after a problem that kept coming back, so the vault was locked. Your "
                    "changes are kept; an entry form that was open and not saved was lost.")


class Restarts:
    def __init__(self, desktop, out_dir, check):
        self.desktop, self.driver, self.out_dir, self.check = desktop, desktop.driver, out_dir, check
        self.folder = os.path.join(desktop.home, "vaults")
        self.vault = os.path.join(self.folder, "Restart.kdbx")

    def page_process(self):
        """The one page process of the program."""
        return wait_for("the page's process", lambda: page_processes(self.desktop.program_proc.pid), 20)

    def kill_page(self):
        """Kills the page's process as a crash would and waits for the page loaded afresh in a new
        one, reached through a new session (WebKit ends the driver's); the page's address."""
        d = self.driver
        previous = d.page_load()
        [pid] = self.page_process()
        os.kill(pid, signal.SIGKILL)
        wait_for("a new page process", lambda: [p for p in self.page_process() if p != pid], 20)
        self.desktop.reconnect()
        wait_for("a fresh page", lambda: d.page_load() != previous, 30)
        return d.script("return location.search")

    def screen(self, name):
        wait_for(f"the {name} screen", lambda: self.driver.script(
            "return !!document.querySelector(`#root [data-screen=${arguments[0]}]`)", name), 30)

    def rows(self):
        return wait_for("entry rows", lambda: self.driver.script(
            "return [...document.querySelectorAll('.rows .row b')].map(b => b.textContent)"), 15)

    def add_entry(self, title):
        d = self.driver
        root = d.invoke("groups")["ok"]["id"]
        entry = {"title": title, "username": "", "password": "pw", "url": "", "notes": "", "tags": [], "otp": None,
                 "customFields": []}
        return d.invoke("entry_save", {"id": None, "group": root, "input": entry})

    def unlocked_and_locked(self):
        d, check = self.driver, self.check
        self.screen("lock")
        os.makedirs(self.folder)
        created = d.invoke("vault_create", {"path": self.vault, "name": "Restart", "password": MASTER, "keyFile": None})
        check("vault created", created.get("ok", created).get("unlocked"), True)
        self.add_entry("Saved")
        # The next change stays in the session only: its save finds no folder to write in.
        shutil.rmtree(self.folder)
        check("a save that fails", "err" in self.add_entry("Not saved"), True)

        check("unlocked: the page loaded again", self.kill_page(), "?restarted=1")
        self.screen("workspace")
        check("unlocked: the notice", wait_for("the notice", lambda: d.text("[data-testid=restart-notice]")), RESTARTED)
        check("unlocked: both entries listed", sorted(self.rows()), ["Not saved", "Saved"])
        check("unlocked: still unsaved", d.invoke("vault_status")["ok"]["unsaved"], True)
        self.desktop.screenshot(os.path.join(self.out_dir, "window-restart-1.png"))

        # Saved again once its folder is back, then locked by the user.
        os.makedirs(self.folder)
        check("saved", "ok" in d.invoke("vault_save"), True)
        d.lock_by(lambda: d.click(".lockbtn"))
        check("locked: the page loaded again", self.kill_page(), "?restarted=1")
        self.screen("lock")
        check("locked: the notice", wait_for("the notice", lambda: d.text("[data-testid=lock-notice]")), RESTARTED)
        check("locked: still locked", d.invoke("vault_status")["ok"]["unlocked"], False)

    def three_in_a_minute(self):
        d, check = self.driver, self.check
        self.desktop.restart()  # a new run: no earlier ends count
        self.screen("lock")
        opened = d.invoke("vault_open", {"path": self.vault, "password": MASTER, "keyFile": None})
        check("vault opened", opened.get("ok", opened).get("unlocked"), True)
        for n in (1, 2):
            check(f"end {n}: the page loaded again", self.kill_page(), "?restarted=1")
            self.screen("workspace")
        check("end 3: the page loaded locked", self.kill_page(), "?locked=restarted")
        self.screen("lock")
        check("end 3: the notice", wait_for("the notice", lambda: d.text("[data-testid=lock-notice]")), RESTARTED_LOCKED)
        check("end 3: the vault is locked", d.invoke("vault_status")["ok"]["unlocked"], False)
        check("end 3: unlocks again", d.invoke("vault_open", {"path": self.vault, "password": MASTER,
                                                               "keyFile": None}).get("ok", {}).get("unlocked"), True)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, out_dir = os.path.abspath(argv[1]), argv[2]
    desktop = Desktop(program, "quillmar-restart-", attach=True)
    if not desktop.xvfb:
        print("skip: no display server could be started")
        return SKIP
    check = Checks()
    try:
        desktop.start()
        restarts = Restarts(desktop, out_dir, check)
        restarts.unlocked_and_locked()
        restarts.three_in_a_minute()
        desktop.screenshot(os.path.join(out_dir, "window-restart-2.png"))
    except AssertionError as e:
        check("the journey ran to its end", str(e), None)
    finally:
        desktop.close()
    return check.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
