#!/usr/bin/python3
"""Fault injection on vault saves through quillmar-cmd.

usage: faults.py QUILLMAR_CMD KDBX_TOOL kill|race|disk|writers [--trials N] [--json]
  kill  SIGKILL at points spread over a whole save; after each kill a fresh process checks that
        the vault opens with the old or the new change, that the .bak opens, and that the next
        save leaves no temporary file.
  race  keepassxc-cli adds and plain file replaces (a new version renamed over the file) racing
        back-to-back saves; afterwards every change of both sides must be in the file.
  disk  a full disk on a small tmpfs at each point of the write (root only; skipped otherwise).
  writers  two writers within one second: a session opened, another process's save, our save,
        repeated at times spread over a second (N/10 times, at least 5); two processes each
        editing its own entry N times at full speed; then the same with keepassxc-cli editing a
        third entry while they run, each of ours saving once more after it ended. Every edit of
        ours, and keepassxc-cli's last, must be in the file.
Exit 0 when every count that must be 0 is, 1 otherwise, 77 when skipped. --json prints the
counts as one JSON object."""
import json
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "fault injection"
ENTRIES = 400  # enough for a save that takes a few milliseconds to write
SKIP = 77
TEMP = re.compile(r"^\.v\.kdbx\.[0-9a-f]{12}\.tmp$")


class Runner:
    """One quillmar-cmd process; each command waits for its reply line."""

    def __init__(self, binary, data):
        self.proc = subprocess.Popen([binary, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, encoding="utf-8")

    def send(self, command, **args):
        self.proc.stdin.write(json.dumps({"cmd": command, "args": args}) + "\n")
        self.proc.stdin.flush()

    def reply(self):
        while True:
            line = self.proc.stdout.readline()
            if not line:
                return None
            r = json.loads(line)
            if "event" not in r:
                return r

    def call(self, command, **args):
        self.send(command, **args)
        return self.reply()

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def close(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        self.proc.wait(timeout=60)


def entry(title):
    return {"title": title, "username": "u", "password": "p", "url": "", "notes": "", "tags": [], "otp": None,
            "customFields": []}


def make_vault(binary, tool, folder, data):
    """A vault of ENTRIES entries whose key derivation is cheap, so trials are quick."""
    made = os.path.join(folder, "made.kdbx")
    r = Runner(binary, data)
    assert "ok" in r.call("vault_create", path=made, name="Faults", password=PASSWORD)
    csv = os.path.join(folder, "seed.csv")
    with open(csv, "w") as f:
        f.write("title,username,password,url,notes\n")
        for i in range(ENTRIES):
            f.write(f"seed-{i},user{i},pass-{i}-{'x' * 20},https://site{i}.example,note {i}\n")
    assert "ok" in r.call("vault_import_csv", path=csv), "csv import"
    r.close()
    dump = subprocess.run([tool, "dump", made, "--password", PASSWORD], capture_output=True, check=True)
    with open(os.path.join(folder, "made.json"), "wb") as f:
        f.write(dump.stdout)
    target = os.path.join(folder, "v.kdbx")
    subprocess.run([tool, "write", os.path.join(folder, "made.json"), target, "--cipher", "chacha20", "--kdf",
                    "argon2id", "--memory-kib", "1024", "--iterations", "1", "--password", PASSWORD], check=True)
    for name in ("made.kdbx", "made.kdbx.bak", "made.json", "seed.csv"):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    return target


def titles_of(runner):
    listed = runner.call("entries")
    if not listed or "ok" not in listed:
        return None
    return {e["title"] for e in listed["ok"]}


def temporaries(folder):
    return [n for n in os.listdir(folder) if TEMP.match(n)]


def opens(binary, data, path):
    r = Runner(binary, data)
    got = r.call("vault_inspect", path=path, password=PASSWORD)
    r.close()
    return got is not None and "ok" in got


def measure_save(binary, data, path, n=7):
    """Median seconds from sending a changing command to its reply."""
    r = Runner(binary, data)
    assert "ok" in r.call("vault_open", path=path, password=PASSWORD)
    root = r.call("groups")["ok"]["id"]
    times = []
    for i in range(n):
        start = time.perf_counter()
        assert "ok" in r.call("entry_save", id=None, group=root, input=entry(f"measure-{i}"))
        times.append(time.perf_counter() - start)
    r.close()
    return statistics.median(times), root


def kill_trials(binary, tool, trials):
    folder = tempfile.mkdtemp(prefix="quillmar-faults-")
    data = os.path.join(folder, "data")
    try:
        path = make_vault(binary, tool, folder, data)
        duration, root = measure_save(binary, data, path)
        counts = {"trials": trials, "save_ms": round(duration * 1000, 2), "corrupt": 0, "lost": 0, "bad_backup": 0,
                  "leftovers": 0, "left_by_kills": 0, "old": 0, "new": 0, "saved_before_kill": 0}
        r = Runner(binary, data)
        assert "ok" in r.call("vault_open", path=path, password=PASSWORD)
        known = titles_of(r)
        r.close()
        pending = None
        left_by_kills, leftovers = set(), set()  # temporary files seen, by name
        for n in range(trials):
            # A fresh process looks at what the previous kill left.
            left_by_kills.update(temporaries(folder))
            r = Runner(binary, data)
            got = r.call("vault_open", path=path, password=PASSWORD)
            seen = titles_of(r) if got and "ok" in got else None
            if seen is None:
                counts["corrupt"] += 1
                r.close()
                break
            if pending is not None:
                if seen == known | {pending}:
                    counts["new"] += 1
                    known = seen
                elif seen == known:
                    counts["old"] += 1
                elif known - seen:
                    counts["lost"] += 1
                    known = seen
                else:
                    counts["corrupt"] += 1
                    known = seen
            elif seen != known:
                counts["lost" if known - seen else "corrupt"] += 1
                known = seen
            if os.path.exists(path + ".bak") and not opens(binary, data, path + ".bak"):
                counts["bad_backup"] += 1
            # The next save removes what killed saves left.
            if "ok" not in (r.call("vault_save") or {}):
                counts["corrupt"] += 1
            leftovers.update(temporaries(folder))
            # The change, killed at a point spread over the whole save.
            title = f"trial-{n}"
            r.send("entry_save", id=None, group=root, input=entry(title))
            time.sleep(random.uniform(0, duration * 1.2))
            r.kill()
            rest = r.proc.stdout.read()
            if '"ok"' in rest:
                counts["saved_before_kill"] += 1
                known = known | {title}
                pending = None
            else:
                pending = title
        counts["left_by_kills"], counts["leftovers"] = len(left_by_kills), len(leftovers)
        return counts
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def keepassxc(*args):
    return subprocess.run(["keepassxc-cli", *args], input=PASSWORD + "\n", capture_output=True, text=True,
                          timeout=120)


def require_keepassxc():
    if not shutil.which("keepassxc-cli"):
        print("keepassxc-cli is not installed: skipped", file=sys.stderr)
        sys.exit(SKIP)


def race_trials(binary, tool, writes):
    require_keepassxc()
    folder = tempfile.mkdtemp(prefix="quillmar-race-")
    data = os.path.join(folder, "data")
    try:
        path = make_vault(binary, tool, folder, data)
        theirs, ours, failed_saves, outside_failed, failures = set(), set(), [], 0, set()
        stop = threading.Event()
        r = Runner(binary, data)
        assert "ok" in r.call("vault_open", path=path, password=PASSWORD)
        root = r.call("groups")["ok"]["id"]

        def our_saves():
            n = 0
            while not stop.is_set():
                title = f"ours-{n}"
                got = r.call("entry_save", id=None, group=root, input=entry(title))
                if got and "ok" in got:
                    ours.add(title)
                else:
                    failed_saves.append(got)
                n += 1

        saver = threading.Thread(target=our_saves)
        saver.start()
        for n in range(writes):
            time.sleep(random.uniform(0, 0.05))
            if n % 2 == 0:
                title = f"keepassxc-{n}"
                done = keepassxc("add", "-q", "-u", "peer", path, title)
            else:
                # Another program writes a new version beside the file and renames it over.
                title = f"replace-{n}"
                copy = os.path.join(folder, "replace.kdbx")
                shutil.copyfile(path, copy)
                done = keepassxc("add", "-q", "-u", "peer", copy, title)
                if done.returncode == 0:
                    os.rename(copy, path)
            if done.returncode == 0:
                theirs.add(title)
            else:
                outside_failed += 1
                failures.add(done.stderr.strip().splitlines()[-1] if done.stderr.strip() else f"exit {done.returncode}")
        stop.set()
        saver.join()
        # One more save after the outside writers stopped brings in what they wrote last.
        final = r.call("vault_save")
        r.close()
        listed = keepassxc("ls", "-R", "-f", path)
        in_file = {line.rsplit("/", 1)[-1] for line in listed.stdout.splitlines() if line and not line.endswith("/")}
        return {
            "outside_writes": len(theirs), "outside_failed": outside_failed, "outside_errors": sorted(failures),
            "our_saves": len(ours), "our_failed_saves": len(failed_saves),
            "final_save_ok": bool(final and "ok" in final), "corrupt": 0 if listed.returncode == 0 else 1,
            "lost_theirs": len(theirs - in_file), "lost_ours": len(ours - in_file),
            "leftovers": len(temporaries(folder)), "save_errors": sorted({str(f) for f in failed_saves})[:5],
            "lost_titles": sorted((theirs | ours) - in_file),
        }
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def disk_trials(binary, tool, steps):
    if os.geteuid() != 0 or not shutil.which("mount"):
        print("a full disk needs a tmpfs mount, which needs root: skipped", file=sys.stderr)
        sys.exit(SKIP)
    work = tempfile.mkdtemp(prefix="quillmar-disk-")
    data = os.path.join(work, "data")
    mnt = os.path.join(work, "mnt")
    os.mkdir(mnt)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mnt]).returncode != 0:
        print("tmpfs could not be mounted: skipped", file=sys.stderr)
        shutil.rmtree(work, ignore_errors=True)
        sys.exit(SKIP)
    try:
        made = make_vault(binary, tool, work, data)
        path = os.path.join(mnt, "v.kdbx")
        shutil.copyfile(made, path)
        size = os.path.getsize(path)
        counts = {"steps": steps, "vault_bytes": size, "saved": 0, "refused": 0, "wrong_message": 0, "corrupt": 0,
                  "lost": 0, "bad_backup": 0, "leftovers": 0, "partial": 0, "not_unsaved": 0}
        r = Runner(binary, data)
        assert "ok" in r.call("vault_open", path=path, password=PASSWORD)
        root = r.call("groups")["ok"]["id"]
        filler = os.path.join(mnt, "filler")
        for step in range(steps):
            # Room for none, part or all of the new file, in even steps up to twice its size.
            room = (2 * size * step) // steps
            # Every other step saves as the first save beside the file does, with no backup yet.
            if step % 2 and os.path.exists(path + ".bak"):
                os.remove(path + ".bak")
            st = os.statvfs(mnt)
            free = st.f_bavail * st.f_frsize
            with open(filler, "wb") as f:
                f.write(b"\0" * max(0, free - room))
            title = f"disk-{step}"
            got = r.call("entry_save", id=None, group=root, input=entry(title))
            if got and "ok" in got:
                counts["saved"] += 1
            else:
                counts["refused"] += 1
                if "No space left on device" not in (got or {}).get("err", ""):
                    counts["wrong_message"] += 1
                if r.call("vault_status")["ok"]["unsaved"] is not True:
                    counts["not_unsaved"] += 1
            counts["leftovers"] += len(temporaries(mnt))
            names = set(os.listdir(mnt)) - {"v.kdbx", "v.kdbx.bak", "filler"}
            counts["partial"] += len(names)
            if not opens(binary, data, path):
                counts["corrupt"] += 1
            if os.path.exists(path + ".bak") and not opens(binary, data, path + ".bak"):
                counts["bad_backup"] += 1
                os.remove(path + ".bak")
            # With room again the change is written.
            os.remove(filler)
            again = r.call("vault_save")
            check = Runner(binary, data)
            check.call("vault_open", path=path, password=PASSWORD)
            if not again or "ok" not in again or title not in (titles_of(check) or set()):
                counts["lost"] += 1
            check.close()
        r.close()
        return counts
    finally:
        subprocess.run(["umount", mnt])
        shutil.rmtree(work, ignore_errors=True)


def notes_in_file(tool, path):
    """Each entry's notes by title, as our reader reads the file."""
    dump = json.loads(subprocess.run([tool, "dump", path, "--password", PASSWORD], capture_output=True, check=True).stdout)
    found = {}

    def walk(group):
        for e in group["entries"]:
            found[e["strings"].get("Title", "")] = e["strings"].get("Notes", "")
        for g in group["groups"]:
            walk(g)
    walk(dump["root"])
    return found


def edit_notes(runner, entry_id, group, notes):
    """One edit through the session: the entry as the session holds it, with `notes(old)`."""
    form = runner.call("entry_for_edit", id=entry_id)
    if not form or "ok" not in form:
        return form
    form = form["ok"]
    form["notes"] = notes(form["notes"])
    return runner.call("entry_save", id=entry_id, group=group, input=form)


def writer_trials(binary, tool, edits):
    require_keepassxc()
    folder = tempfile.mkdtemp(prefix="quillmar-writers-")
    data = os.path.join(folder, "data")
    try:
        path = make_vault(binary, tool, folder, data)
        setup = Runner(binary, data)
        assert "ok" in setup.call("vault_open", path=path, password=PASSWORD)
        root = setup.call("groups")["ok"]["id"]
        ids = {t: setup.call("entry_save", id=None, group=root, input=entry(t))["ok"] for t in ("Alpha", "Beta", "Gamma")}
        setup.close()
        counts = {"edits_each": edits}

        # (a) A session opened, another process's save of Beta, our save of Alpha: at moments
        # spread over a second, so that some run within one second and some across a boundary.
        ours, other = Runner(binary, data), Runner(binary, data)
        assert "ok" in other.call("vault_open", path=path, password=PASSWORD)
        repeats = max(5, edits // 10)
        counts.update({"one_second_trials": repeats, "one_second_within": 0, "one_second_lost": 0})
        for n in range(repeats):
            # Right after a second begins, or right before it ends (the saves then cross into
            # the next second).
            offset = 0.002 if n % 2 == 0 else 0.992
            while not offset <= time.time() % 1 < offset + 0.004:
                time.sleep(0.001)
            began = int(time.time())
            edit_notes(other, ids["Beta"], root, lambda _: f"v1-{n}")
            ours.call("vault_open", path=path, password=PASSWORD)
            edit_notes(other, ids["Beta"], root, lambda _: f"v2-{n}")
            edit_notes(ours, ids["Alpha"], root, lambda _: f"a-{n}")
            if int(time.time()) == began:
                counts["one_second_within"] += 1
            got = notes_in_file(tool, path)
            if got.get("Beta") != f"v2-{n}" or got.get("Alpha") != f"a-{n}":
                counts["one_second_lost"] += 1
        ours.close()
        other.close()

        # (b) and (c): each process appends its edit's number to its own entry's notes, from
        # what its session holds, so that an edit reverted by a merge stays missing.
        def stress(label, with_keepassxc):
            runners = {t: Runner(binary, data) for t in ("Alpha", "Beta")}
            for r in runners.values():
                assert "ok" in r.call("vault_open", path=path, password=PASSWORD)
            failed = []
            done = threading.Event()

            # At most nine edits a second of one entry. KDBX times count whole seconds, and an
            # entry keeps ten earlier versions: when more versions than that fall within one
            # second, a copy from among them that keepassxc-cli writes back shares no earlier
            # version with the newer one, and a session that never saw it cannot tell it from the
            # other writer's newer change.
            def editor(title):
                for k in range(edits):
                    got = edit_notes(runners[title], ids[title], root, lambda old: f"{old} {k}")
                    if not got or "ok" not in got:
                        failed.append(got)
                    time.sleep(0.11)

            kx = {"runs": 0, "failed": 0, "last": None, "errors": set()}

            def keepassxc_editor():
                j = 0
                while not done.is_set() or j == 0:
                    notes = f"kx-{label}-{j}"
                    done_kx = keepassxc("edit", "-q", "--notes", notes, path, "Gamma")
                    if done_kx.returncode == 0:
                        kx["runs"] += 1
                        kx["last"] = notes
                    else:
                        kx["failed"] += 1
                        kx["errors"].add((done_kx.stderr.strip().splitlines() or [f"exit {done_kx.returncode}"])[-1])
                    j += 1

            threads = [threading.Thread(target=editor, args=(t,)) for t in runners]
            if with_keepassxc:
                threads.append(threading.Thread(target=keepassxc_editor))
            for t in threads:
                t.start()
            for t in threads[:2]:
                t.join()
            done.set()
            for t in threads[2:]:
                t.join()
            # After keepassxc-cli ended, each of ours saves once more.
            for r in runners.values():
                final = r.call("vault_save")
                if not final or "ok" not in final:
                    failed.append(final)
            for r in runners.values():
                r.close()
            got = notes_in_file(tool, path)
            for title in runners:
                present = set(got.get(title, "").split())
                counts[f"{label}_lost_{title.lower()}"] = sum(1 for k in range(edits) if str(k) not in present)
            counts[f"{label}_failed_saves"] = len(failed)
            if with_keepassxc:
                counts.update({f"{label}_keepassxc_edits": kx["runs"], f"{label}_keepassxc_failed": kx["failed"],
                               f"{label}_keepassxc_errors": sorted(kx["errors"]),
                               f"{label}_keepassxc_last_lost": int(got.get("Gamma") != kx["last"])})
            # The next stress starts from empty notes.
            clear = Runner(binary, data)
            clear.call("vault_open", path=path, password=PASSWORD)
            for title in runners:
                edit_notes(clear, ids[title], root, lambda _: "")
            clear.close()

        stress("two", False)
        stress("keepassxc", True)
        return counts
    finally:
        shutil.rmtree(folder, ignore_errors=True)


MUST_BE_ZERO = ("corrupt", "lost", "lost_theirs", "lost_ours", "bad_backup", "leftovers", "wrong_message", "partial",
                "not_unsaved", "our_failed_saves", "one_second_lost", "two_lost_alpha", "two_lost_beta",
                "two_failed_saves", "keepassxc_lost_alpha", "keepassxc_lost_beta", "keepassxc_failed_saves",
                "keepassxc_keepassxc_last_lost")


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    binary, tool, mode = sys.argv[1:4]
    trials = int(sys.argv[sys.argv.index("--trials") + 1]) if "--trials" in sys.argv else 20
    run = {"kill": kill_trials, "race": race_trials, "disk": disk_trials, "writers": writer_trials}[mode]
    counts = run(binary, tool, trials)
    if "--json" in sys.argv:
        print(json.dumps({"mode": mode, **counts}))
    else:
        print(f"{mode}: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
    bad = {k: v for k, v in counts.items() if k in MUST_BE_ZERO and v}
    if mode == "race" and not counts["final_save_ok"]:
        bad["final_save_ok"] = False
    if bad:
        print(f"FAILED: {bad}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
