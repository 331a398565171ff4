"""Saving one changed entry of a vault of 10,000 entries in 100 groups.

1. Whole processes, in one hyperfine run: `quillmar-cmd` opening the vault and saving an edit of
   one entry (`vault_open`, `entry_save`) against `keepassxc-cli edit -t` of one entry, on the
   same file (AES-KDF with 1,000 rounds so that key derivation is left out).
2. In one session with the default Argon2id settings (64 MiB, 3 iterations, 2 lanes): the time
   from sending `entry_save` of one edited entry to its reply, the vault open, for a vault of
   10,000 entries and one of 10.

An older quillmar-cmd can be given to measure it in the same run.

    python3 bench/save_bench.py BUILD_DIR [OLDER_QUILLMAR_CMD]

Writes bench/results/save.md.
"""
import datetime
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "peers"))
sys.path.insert(0, str(ROOT / "bench"))
import content  # noqa: E402
from format_bench import cpu_model, hyperfine, RUNS, write_result, write_vault  # noqa: E402

PASSWORD = "bench-password"
SESSION_EDITS = 15


class Session:
    def __init__(self, runner, data):
        self.proc = subprocess.Popen([str(runner), "--data-dir", str(data)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def call(self, command, **args):
        self.proc.stdin.write(json.dumps({"cmd": command, "args": args}) + "\n")
        self.proc.stdin.flush()
        while True:
            r = json.loads(self.proc.stdout.readline())
            if "event" not in r:
                return r

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def first_entry(runner, data, path):
    """The identifier, group and edit form of the first entry of `path`."""
    s = Session(runner, data)
    assert "ok" in s.call("vault_open", path=str(path), password=PASSWORD)
    e = sorted(s.call("entries")["ok"], key=lambda x: x["title"])[0]
    form = s.call("entry_for_edit", id=e["id"])["ok"]
    s.close()
    return e["id"], e["groupId"], form


def session_edit_ms(runner, data, path):
    """Median milliseconds of an edit of one entry with its save, in an open session."""
    entry, group, form = first_entry(runner, data, path)
    s = Session(runner, data)
    assert "ok" in s.call("vault_open", path=str(path), password=PASSWORD)
    times = []
    for i in range(SESSION_EDITS):
        form["notes"] = f"edit {i}"
        start = time.perf_counter()
        r = s.call("entry_save", id=entry, group=group, input=form)
        times.append(time.perf_counter() - start)
        assert "ok" in r, r
    s.close()
    return statistics.median(times) * 1000


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    older = Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else None
    tool = build / "tools" / "kdbx-tool"
    runner = build / "tools" / "quillmar-cmd"
    q = shlex.quote
    with tempfile.TemporaryDirectory(prefix="save-bench-") as t:
        tmp = Path(t)
        data = tmp / "data"
        data.mkdir()
        base = write_vault(tool, tmp, 10000)
        work = tmp / "work.kdbx"
        prepare = f"cp {q(str(base))} {q(str(work))}; rm -f {q(str(work))}.bak"
        subprocess.run(prepare, shell=True, check=True)
        entry, group, form = first_entry(runner, data, work)
        form["title"] = "Changed"
        requests = tmp / "edit.jsonl"
        requests.write_text(json.dumps({"cmd": "vault_open", "args": {"path": str(work), "password": PASSWORD}}) +
                            "\n" + json.dumps({"cmd": "entry_save", "args": {"id": entry, "group": group,
                                                                             "input": form}}) + "\n")
        commands = [f"{q(str(runner))} --data-dir {q(str(data))} < {q(str(requests))} > /dev/null"]
        if older:
            commands.append(f"{q(str(older))} --data-dir {q(str(data))} < {q(str(requests))} > /dev/null")
        pw = f"printf '%s\\n' {q(PASSWORD)}"
        commands.append(f"{pw} | keepassxc-cli edit -q -t Changed {q(str(work))} 'Group 0/Entry 0-0' > /dev/null")
        whole = hyperfine(tmp, "edit", commands, prepare=prepare)
        size = base.stat().st_size

        # The default key derivation, in one open session.
        session = {}
        for entries, groups in ((10000, 100), (10, 1)):
            p = tmp / f"argon-{entries}.json"
            p.write_text(json.dumps(content.many_plan(entries, groups)))
            vault = tmp / f"argon-{entries}.kdbx"
            subprocess.run([tool, "write", p, vault, "--cipher", "chacha20", "--kdf", "argon2id", "--memory-kib",
                            "65536", "--iterations", "3", "--parallelism", "2", "--password", PASSWORD], check=True)
            session[entries] = [session_edit_ms(runner, data, vault)]
            if older:
                session[entries].append(session_edit_ms(older, data, vault))

    def ms(s):
        return f"{s * 1000:.0f} ms"

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    kx = whole[-1]
    lines = [
        "# Saving one changed entry",
        "",
        f"Run on {now}, {os.cpu_count()} cores ({cpu_model()}), by `bench/save_bench.py`.",
        "",
        "## Whole process",
        "",
        f"One vault of 10,000 entries in 100 groups, KDBX 4.1, AES-256, GZip, AES-KDF with 1,000 rounds so",
        f"that key derivation is left out; {size:,} bytes. Each run starts from the same file; medians of",
        f"{RUNS} runs by hyperfine after two warm-up runs. Ours: `quillmar-cmd` with `vault_open` and an",
        "`entry_save` of one entry (the save merges nothing, writes the temporary file, the backup and the",
        "rename, and reads the file back); keepassxc-cli: `edit -t` of one entry.",
        "",
        "| program | time | keepassxc-cli / it |",
        "|---|---|---|",
        f"| quillmar-cmd (this build) | {ms(whole[0])} | {kx / whole[0]:.1f}× |",
    ]
    if older:
        lines.append(f"| quillmar-cmd (before) | {ms(whole[1])} | {kx / whole[1]:.1f}× |")
    lines += [f"| keepassxc-cli | {ms(kx)} | 1.0× |", "",
              "## In a session, default Argon2id (64 MiB, 3 iterations, 2 lanes)", "",
              f"Median of {SESSION_EDITS} edits of one entry, each with its save, from sending `entry_save` to its",
              "reply, with the vault open in one `quillmar-cmd`.", "",
              "| vault | this build | before |" if older else "| vault | this build |",
              "|---|---|---|" if older else "|---|---|"]
    for entries, figures in session.items():
        lines.append(f"| {entries:,} entries | " + " | ".join(f"{f:.0f} ms" for f in figures) + " |")
    lines += ["", "The aims: the whole-process save at least ten times faster than keepassxc-cli's edit, and an",
              "edit saved in the session within 100 ms now that the key derivation is not paid again."]
    write_result("save.md", lines)


if __name__ == "__main__":
    main()
