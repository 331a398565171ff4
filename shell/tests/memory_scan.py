#!/usr/bin/env python3
"""Counts the copies of secrets left in memory after a vault is locked.

Under Xvfb the window is driven through WebKitGTK's WebDriver for clicks and plain text only;
the master password and an entry password are typed as real key presses with xdotool, so that
neither passes through the driver. The journey: create a vault, add an entry, reveal its
password, lock. Then every readable mapping of the program and of its web process is read from
/proc/PID/mem (as root, or as the same user with ptrace allowed) and the copies of each secret
are counted, as UTF-8 and as UTF-16.

After the lock the program must hold no copy of either. The page's process is counted and
printed, not judged: the driver's session would end with it, so under the driver the page is
loaded afresh in the same process instead of in a new one, and what the old page held is
still in its memory. Its copies before the lock must be found: they show that the scan sees
what a process holds.

usage: memory_scan.py QUILLMAR OUT_DIR   (exit 77 when no display server can be started, or when
                                          not run as root: only root reads a non-dumpable process)
"""
import os
import re
import shutil
import sys
import time

from window_driver import SKIP, Desktop, run_in_english, wait_for

MASTER = "Qm-master-5831-zebra"
ENTRY = "Ep-entry-7719-koala"
CHUNK = 16 << 20


def resident_runs(pagemap, start, end):
    """The runs of pages of [start, end) that are in memory or swapped out, from /proc/PID/pagemap:
    the web engine reserves tens of gigabytes that are never touched."""
    page = 4096
    first = start // page
    count = (end - start) // page
    runs, run_start = [], None
    step = 1 << 16  # pages per read of the page map
    for base in range(0, count, step):
        n = min(step, count - base)
        pagemap.seek((first + base) * 8)
        entries = pagemap.read(n * 8)
        if entries.count(0) == len(entries):
            if run_start is not None:
                runs.append((run_start, (first + base) * page))
                run_start = None
            continue
        for i in range(n):
            present = entries[i * 8 + 7] & 0xC0
            address = (first + base + i) * page
            if present and run_start is None:
                run_start = address
            elif not present and run_start is not None:
                runs.append((run_start, address))
                run_start = None
    if run_start is not None:
        runs.append((run_start, end))
    return runs


def count_in(pid, needles):
    counts = {name: 0 for name in needles}
    patterns = {name: (n.encode(), n.encode("utf-16-le")) for name, n in needles.items()}
    longest = max(len(p) for pair in patterns.values() for p in pair)
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", buffering=0) as mem, \
            open(f"/proc/{pid}/pagemap", "rb", buffering=0) as pagemap:
        for line in maps:
            fields = line.split()
            if "r" not in fields[1] or (len(fields) > 5 and fields[5] in ("[vvar]", "[vsyscall]", "[vvar_vclock]")):
                continue
            start, end = (int(x, 16) for x in fields[0].split("-"))
            for run_start, run_end in resident_runs(pagemap, start, end):
                # In chunks that overlap by less than a needle, so that no copy is counted twice.
                at = run_start
                while at < run_end:
                    size = min(CHUNK, run_end - at)
                    try:
                        mem.seek(at)
                        data = mem.read(size + (longest - 1 if at + size < run_end else 0))
                    except (OSError, ValueError, OverflowError):
                        break
                    for name, pair in patterns.items():
                        counts[name] += sum(data[:size + len(p) - 1].count(p) for p in pair)
                    at += size
    return counts


def processes(home):
    """The ids of the program and of its web processes (a spare one may be started ahead): those
    whose HOME is the test's."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{pid}/comm") as f:
                comm = f.read().strip()
        except OSError:
            continue
        if f"HOME={home}".encode() not in env:
            continue
        if comm == "quillmar":
            found.setdefault("program", []).append(int(pid))
        elif comm.startswith("WebKitWebProces"):
            found.setdefault("web process", []).append(int(pid))
    return found


def counts_of(pids):
    total = {"master": 0, "entry": 0}
    for pid in pids:
        for name, n in count_in(pid, {"master": MASTER, "entry": ENTRY}).items():
            total[name] += n
    return total


def type_keys(desktop, field, text):
    """Types into the focused field as a keyboard would, and waits until the page has every key:
    the X server delivers them after xdotool ends, and a click meanwhile would take the rest."""
    desktop.xdotool("windowfocus", "--sync", desktop.windows()[0])
    desktop.xdotool("type", "--delay", "60", text)
    wait_for(f"the keys in {field}", lambda: desktop.driver.script(
        "return document.querySelector(arguments[0]).value.length === arguments[1]", field, len(text)), 15)


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, out_dir = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    for tool in ("WebKitWebDriver", "xdotool"):
        if not shutil.which(tool):
            print(f"FAIL {tool} is not installed (run scripts/setup)")
            return 1
    if os.geteuid() != 0:
        print("skip: the program is not dumpable: only root reads its memory")
        return SKIP
    desktop = Desktop(program, "quillmar-memory-")
    if not desktop.xvfb:
        print("skip: no display server could be started")
        return SKIP
    d, home = desktop.driver, desktop.home
    screen = lambda name: wait_for(f"the {name} screen", lambda: d.script(
        "return !!document.querySelector(`#root [data-screen=${arguments[0]}]`)", name), 30)

    def journey(check):
        d.click_text(".panel button", "Create new vault")
        d.replace("#vn", "Scan")
        known = desktop.windows()
        d.click(".modal .keyfile")
        desktop.answer_picker(known, f"{home}/Scan.kdbx", location_bar=False)
        wait_for("the chosen file", lambda: d.text(".modal .keyfile.chosen"), 15)
        for field in ("#np1", "#np2"):
            d.click(field)
            type_keys(desktop, field, MASTER)
        d.click(".modal footer .btn.primary")
        screen("workspace")
        d.click(".addbtn")
        d.type("#e-title", "Mail")
        d.click("#e-pw")
        type_keys(desktop, "#e-pw", ENTRY)
        d.click(".modal footer .btn.primary")
        wait_for("the entry", lambda: d.script("return document.querySelectorAll('.rows .row').length === 1"), 15)
        d.click(".rows .row")
        d.click(".detail button[aria-label='Show password']")
        # Read without bringing the password back through the driver.
        wait_for("the shown password", lambda: d.script(
            "const e = document.querySelector('.detail [data-testid=password]');"
            "return !!e && !e.textContent.includes('•') && e.textContent.trim().length > 0"), 10)
        found = processes(home)
        before = {who: counts_of(pids) for who, pids in found.items()}
        web_before = found.get("web process")
        d.lock_by(lambda: d.click(".lockbtn"))
        # Whatever the lock lets go of is gone once the lock screen shows; a moment more for
        # the threads that answered the last calls.
        time.sleep(2)
        found = processes(home)
        after = {who: counts_of(pids) for who, pids in found.items()}
        print(f"measure: the page's process {'was replaced' if found.get('web process') != web_before else 'stayed'}"
              " at the lock", flush=True)
        for who in ("program", "web process"):
            b, a = before.get(who, {}), after.get(who, {})
            print(f"measure: {who}: unlocked master {b.get('master')}, entry {b.get('entry')}; "
                  f"after lock master {a.get('master')}, entry {a.get('entry')}", flush=True)
        seen = before.get("web process", {})
        check("the scan finds the page's copies of the shown password while unlocked", seen.get("entry", 0) > 0, True)
        check("the program's copies of the master password and the entry password after the lock",
              after.get("program"), {"master": 0, "entry": 0})

    return run_in_english(desktop, os.path.join(out_dir, "memory-scan-failed.png"), journey)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
