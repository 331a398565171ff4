"""Whole-process start-up and speed of the programs, against an older build in the same run.

Each figure is one whole process, timed from its start to its exit, with the user and kernel
time that the kernel accounts it; the two builds run in turn (ours, the older, ours, ...) so
that a drift of the machine's speed falls on both alike:

  - `core_version`: quillmar-cmd answering the one command that needs no vault;
  - window program, host mode: the desktop program started as a browser's native-messaging
    host with nothing to read, which loads every library the window program links;
  - open: quillmar-cmd answering `vault_open` of 10,000 entries in 100 groups (AES-KDF with
    1,000 rounds, so that key derivation is left out);
  - save: the same with an `entry_save` of one edited entry, on a fresh copy each run.

    python3 bench/start_bench.py BUILD_DIR [--older DIR] [--runs 30] [--out FILE]

Each folder is a build folder (tools/ and shell/ below it) or holds quillmar-cmd, quillmar and
kdbx-tool side by side, as copies of an older build's programs do. Prints a Markdown table of
medians and, with --older, the median of the run-by-run ratios; writes it to FILE as well.
"""
import argparse
import datetime
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
from format_bench import PASSWORD, write_vault  # noqa: E402
from save_bench import first_entry  # noqa: E402


def programs(folder):
    """quillmar-cmd and quillmar of a build folder, or of a folder that holds them side by side."""
    folder = Path(folder)
    for runner, window in ((folder / "tools/quillmar-cmd", folder / "shell/quillmar"),
                           (folder / "quillmar-cmd", folder / "quillmar")):
        if runner.exists() and window.exists():
            return runner, window
    sys.exit(f"start_bench: no quillmar-cmd and quillmar in {folder}")


def timed(argv, stdin_path, prepare=None):
    """Wall, user and kernel seconds of one whole process."""
    if prepare:
        prepare()
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"start_bench: {argv[0]} failed")
    return wall, usage.ru_utime, usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--older")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--out")
    opts = parser.parse_args()
    ours = programs(opts.build)
    builds = [("ours", ours)] + ([("older", programs(opts.older))] if opts.older else [])

    with tempfile.TemporaryDirectory(prefix="quillmar-start-") as folder:
        tmp = Path(folder)
        data = tmp / "data"
        data.mkdir()
        base = write_vault(ours[0].parent / "kdbx-tool", tmp, 10000)
        work = tmp / "work.kdbx"
        shutil.copyfile(base, work)
        entry, group, form = first_entry(ours[0], data, work)
        form["title"] = "Changed"

        def requests(name, *lines):
            path = tmp / f"{name}.jsonl"
            path.write_text("".join(json.dumps(line) + "\n" for line in lines))
            return path

        opened = {"cmd": "vault_open", "args": {"path": str(work), "password": PASSWORD}}
        version = requests("version", {"cmd": "core_version"})
        open_only = requests("open", opened)
        save = requests("save", opened, {"cmd": "entry_save", "args": {"id": entry, "group": group, "input": form}})
        empty = requests("empty")
        manifest = str(tmp / "app.quillmar.bridge.json")

        def fresh_copy():
            shutil.copyfile(base, work)
            Path(f"{work}.bak").unlink(missing_ok=True)

        cases = [
            ("`core_version` (quillmar-cmd)", lambda p: [str(p[0]), "--data-dir", str(data)], version, None),
            ("window program, host mode", lambda p: [str(p[1]), manifest, "bridge@quillmar.app"], empty, None),
            ("open, 10,000 entries", lambda p: [str(p[0]), "--data-dir", str(data)], open_only, fresh_copy),
            ("open and save, 10,000 entries", lambda p: [str(p[0]), "--data-dir", str(data)], save, fresh_copy),
        ]
        results = {}
        for label, argv, stdin_path, prepare in cases:
            for _, progs in builds:  # one warm-up run each
                timed(argv(progs), stdin_path, prepare)
            runs = {name: [] for name, _ in builds}
            for _ in range(opts.runs):
                for name, progs in builds:
                    runs[name].append(timed(argv(progs), stdin_path, prepare))
            results[label] = runs

    def ms(seconds):
        return f"{seconds * 1000:.1f} ms"

    load = os.getloadavg()
    lines = [f"Run on {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC, {os.cpu_count()} cores, "
             f"load {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}; medians of {opts.runs} whole processes each, "
             "the builds in turn.", ""]
    header = "| | ours: wall (user + sys) |"
    rule = "|---|---|"
    if opts.older:
        header += " older: wall (user + sys) | ours / older, wall |"
        rule += "---|---|"
    lines += [header, rule]
    for label, runs in results.items():
        row = f"| {label} |"
        for name, _ in builds:
            wall, user, sys_ = (statistics.median(r[i] for r in runs[name]) for i in range(3))
            row += f" {ms(wall)} ({ms(user)} + {ms(sys_)}) |"
        if opts.older:
            ratio = statistics.median(a[0] / b[0] for a, b in zip(runs["ours"], runs["older"]))
            row += f" {ratio:.2f}× |"
        lines.append(row)
    text = "\n".join(lines) + "\n"
    print(text)
    if opts.out:
        Path(opts.out).write_text(text)


if __name__ == "__main__":
    main()
