"""How often the page's process crashes under window resizes and dialogs, per drawing setting.

Each run starts the program under Xvfb (which has only Mesa's software GL), on the lock screen,
and drives it as a user would, fast: 200 window resizes (xdotool, among four sizes) and 50 times
the create-vault dialog opened and closed (WebKitGTK's WebDriver), four resizes before each
dialog. A crash is a page process (WebKitWebProcess) of the program that ends during the run; the
program loads the page again in a new one and the run goes on. A setting is a program and the
environment it runs in; runs of the settings take turns, so that the machine's load falls on all
alike.

    python3 bench/window_stress.py [--runs 10] [--parallel 1] [--out FILE] LABEL=PROGRAM[,NAME=VALUE...] ...

With --parallel N, N runs of a setting go at once, each in a window of its own: the load of a
busy desktop, under which the crashes were first seen.

For example `today=OLD/shell/quillmar never=build/shell/quillmar
nocomp=OLD/shell/quillmar,WEBKIT_DISABLE_COMPOSITING_MODE=1`. Prints a Markdown table (crashes per
run: each run's count, mean, spread; runs with a crash; the run's time) and writes it to FILE.
"""
import argparse
import concurrent.futures
import datetime
import os
import statistics
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "shell" / "tests"))
from window_driver import Desktop, page_processes, wait_for  # noqa: E402

RESIZES, DIALOGS = 200, 50
SIZES = ((900, 600), (1280, 800), (1400, 900), (1024, 700))


class PageWatch:
    """Notes every page process of the program while the run lasts; the ones that ended."""

    def __init__(self, program_pid):
        self.program_pid, self.seen, self.stop = program_pid, set(), threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while not self.stop.is_set():
            self.seen.update(page_processes(self.program_pid))
            time.sleep(0.02)

    def ended(self):
        return sorted(p for p in self.seen if not os.path.exists(f"/proc/{p}"))

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.ended()


def steady(desktop, action):
    """Runs a driver action, with a new session when a crash ended the last one."""
    for _ in range(5):
        try:
            return action()
        except (RuntimeError, AssertionError):
            if not desktop.session_ended():
                raise
            desktop.reconnect()
    raise AssertionError("the page did not come back")


def one_run(program, env):
    desktop = Desktop(program, "quillmar-stress-", attach=True, env=env)
    if not desktop.xvfb:
        raise SystemExit("no display server could be started")
    d = desktop.driver
    started = time.time()
    try:
        desktop.start()
        watch = PageWatch(desktop.program_proc.pid)
        lock_screen = "return !!document.querySelector('#root [data-screen=lock]')"
        steady(desktop, lambda: wait_for("the lock screen", lambda: d.script(lock_screen), 30))
        [window] = wait_for("the window", desktop.windows, 15)
        for n in range(DIALOGS):
            for i in range(RESIZES // DIALOGS):
                w, h = SIZES[(n * 4 + i) % len(SIZES)]
                desktop.xdotool("windowsize", window, str(w), str(h))
                time.sleep(0.02)
            steady(desktop, lambda: d.click_text(".panel button", "Create new vault"))
            steady(desktop, lambda: wait_for("the dialog", lambda: d.script("return !!document.querySelector('.modal')")))
            steady(desktop, lambda: d.click_text(".modal .btn", "Cancel"))
            steady(desktop, lambda: wait_for("no dialog", lambda: d.script("return !document.querySelector('.scrim')")))
        ended = watch.finish()
        alive = desktop.program_proc.poll() is None
        return len(ended), alive, time.time() - started
    finally:
        desktop.close()


def setting(text):
    label, _, rest = text.partition("=")
    program, *pairs = rest.split(",")
    return label, os.path.abspath(program), dict(p.split("=", 1) for p in pairs)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("settings", nargs="+", type=setting)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--parallel", type=int, default=1)
    parser.add_argument("--out")
    args = parser.parse_args()
    results = {label: [] for label, _, _ in args.settings}
    load_before = os.getloadavg()
    rounds = -(-args.runs // args.parallel)
    with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
        for turn in range(rounds):
            for label, program, env in args.settings:
                count = min(args.parallel, args.runs - turn * args.parallel)
                for crashes, alive, seconds in pool.map(lambda _: one_run(program, env), range(count)):
                    results[label].append((crashes, alive, seconds))
                    print(f"run {len(results[label])} {label}: {crashes} crashes, program "
                          f"{'running' if alive else 'ended'}, {seconds:.0f} s", flush=True)
    load_after = os.getloadavg()
    lines = [
        f"Run on {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} cores, "
        f"load average {load_before[0]:.1f} at the start and {load_after[0]:.1f} at the end; {args.runs} runs per "
        f"setting, {args.parallel} at a time, each {RESIZES} resizes and {DIALOGS} dialogs.",
        "",
        "| setting | environment | crashes per run | mean (± sd) | runs with a crash | program ended | run time (median) |",
        "|---|---|---|---|---|---|---|",
    ]
    for label, program, env in args.settings:
        rows = results[label]
        counts = [c for c, _, _ in rows]
        spread = statistics.stdev(counts) if len(counts) > 1 else 0.0
        environment = ", ".join(f"`{k}={v}`" for k, v in env.items()) or "—"
        lines.append(f"| {label} | {environment} | {' '.join(map(str, counts))} | {statistics.mean(counts):.2f} "
                     f"(± {spread:.2f}) | {sum(1 for c in counts if c)} of {len(counts)} | "
                     f"{sum(1 for _, alive, _ in rows if not alive)} | {statistics.median(s for _, _, s in rows):.0f} s |")
    table = "\n".join(lines)
    print(table)
    if args.out:
        Path(args.out).write_text(table + "\n")


if __name__ == "__main__":
    main()
