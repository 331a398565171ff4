#!/usr/bin/env python3
"""Where a vault's protected values sit in quillmar-cmd's memory once `vault_open` has answered.

A vault holds random protected values of 16, 511, 512, 1,024, 4,096 and 100,000 bytes. Every
readable mapping of the live process is read from /proc/PID/mem, and each copy of a value must lie
in a mapping that smaps marks locked and kept out of core dumps (VmFlags `lo` and `dd`); each value
must be found at least once. Then the same under an RLIMIT_MEMLOCK of 64 KiB: the vault still
opens, and every copy is still kept out of core dumps.

usage: secret_memory_test.py QUILLMAR_CMD KDBX_TOOL [--entries N]
  --entries N: a vault of N entries of the benchmark's kind instead, whose passwords are looked for
  with the same rule, and the counts printed.
"""
import json
import os
import random
import resource
import string
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "peers"))
import content  # noqa: E402

SKIP = 77
PASSWORD = "memory-scan-password"
SIZES = (16, 511, 512, 1024, 4096, 100_000)


def mappings(pid):
    """(start, end, flags) of every readable mapping, with its VmFlags from smaps."""
    out, current = [], None
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        head = line.split()
        if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
            start, end = (int(x, 16) for x in head[0].split("-"))
            current = [start, end, head[1], set(), " ".join(head[5:])]
            out.append(current)
        elif head[0] == "VmFlags:":
            current[3] = set(head[1:])
    return [(s, e, flags, name) for s, e, perms, flags, name in out if perms.startswith("r")]


def places(data, needles):
    """(needle, offset) of each place in `data`; many needles share a prefix, searched for once."""
    prefix = os.path.commonprefix(needles)
    if len(needles) > 8 and len(prefix) >= 4:
        lengths, wanted = {len(n) for n in needles}, set(needles)
        at = data.find(prefix)
        while at >= 0:
            for size in lengths:
                if data[at:at + size] in wanted:
                    yield data[at:at + size], at
            at = data.find(prefix, at + 1)
        return
    for n in needles:
        at = data.find(n)
        while at >= 0:
            yield n, at
            at = data.find(n, at + 1)


def copies(pid, needles):
    """For each needle, the (flags, mapping name) of the mapping of each place it is found."""
    found = {n: [] for n in needles}
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for start, end, flags, name in mappings(pid):
            if name in ("[vvar]", "[vsyscall]"):
                continue
            try:
                mem.seek(start)
                data = mem.read(end - start)
            except OSError:
                continue
            for n, at in places(data, needles):
                found[n].append((flags, name or f"anonymous {start:#x}"))
    return found


def opened_process(runner, data, vault, memlock=None):
    def limit():
        if memlock is not None:
            resource.setrlimit(resource.RLIMIT_MEMLOCK, (memlock, memlock))
    p = subprocess.Popen([runner, "--data-dir", str(data)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                         preexec_fn=limit)
    p.stdin.write(json.dumps({"cmd": "vault_open", "args": {"path": str(vault), "password": PASSWORD}}) + "\n")
    p.stdin.flush()
    reply = json.loads(p.stdout.readline())
    return p, reply


def check(runner, data, vault, needles, memlock, need):
    """Failures of one opened process: values missing, or copies outside mappings with `need`."""
    p, reply = opened_process(runner, data, vault, memlock)
    try:
        if "ok" not in reply:
            return [f"vault_open under memlock {memlock}: {reply}"], {}
        found = copies(p.pid, needles)
    finally:
        p.stdin.close()
        p.wait(timeout=60)
    failures, counts = [], {}
    for n, places in found.items():
        outside = [name for flags, name in places if not need <= flags]
        counts[len(n)] = counts.get(len(n), 0) + len(places)
        if not places:
            failures.append(f"memlock {memlock}: a value of {len(n)} bytes is nowhere in memory")
        if outside:
            failures.append(f"memlock {memlock}: a value of {len(n)} bytes lies outside {sorted(need)} pages: "
                            f"{outside}")
    return failures, counts


def random_text(rng, size):
    return "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(size))


def main():
    runner, tool = sys.argv[1], sys.argv[2]
    entries = int(sys.argv[sys.argv.index("--entries") + 1]) if "--entries" in sys.argv else None
    if not os.access("/proc/self/mem", os.R_OK) or (os.geteuid() != 0 and Path("/proc/sys/kernel/yama/ptrace_scope")
                                                   .read_text().strip() != "0"):
        print("skipped: the process's memory cannot be read here")
        return SKIP
    rng = random.Random()
    with tempfile.TemporaryDirectory(prefix="secret-memory-") as t:
        tmp = Path(t)
        if entries:
            plan = content.many_plan(entries, 100)
            for g in plan["root"]["groups"]:
                for e in g["entries"]:
                    e["strings"]["Password"] = "scan:" + random_text(rng, 8)
            needles = [e["strings"]["Password"].encode() for g in plan["root"]["groups"] for e in g["entries"]]
        else:
            values = {f"Secret {size}": random_text(rng, size) for size in SIZES}
            plan = {"name": "Scan", "root": {"name": "Scan", "groups": [], "entries": [
                {"strings": {"Title": "Scanned", **values}, "protected": list(values)}]}, "deleted": []}
            needles = [v.encode() for v in values.values()]
        (tmp / "plan.json").write_text(json.dumps(plan))
        vault = tmp / "scan.kdbx"
        subprocess.run([tool, "write", tmp / "plan.json", vault, "--cipher", "aes", "--kdf", "aeskdf", "--rounds",
                        "1000", "--password", PASSWORD], check=True, stdin=subprocess.DEVNULL)
        (tmp / "plan.json").unlink()
        del plan
        data = tmp / "data"
        data.mkdir()
        failures, counts = check(runner, data, vault, needles, None, {"lo", "dd"})
        print(f"unlimited: copies by value size {counts}")
        low, low_counts = check(runner, data, vault, needles, 64 << 10, {"dd"})
        print(f"RLIMIT_MEMLOCK 64 KiB: copies by value size {low_counts}")
        failures += low
    for f in failures[:20]:
        print("FAIL:", f)
    print(f"{len(needles) * 2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
