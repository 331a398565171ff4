"""Whole processes of quillmar-cmd against keepassxc-cli on the same files, made by kdbxweb.

1. By size (1,000, 10,000, 50,000 and 200,000 entries in 100 groups, five fields each, the
   password protected, AES-256, GZip, AES-KDF with 1,000 rounds so that key derivation is left
   out): open + full listing (ours: `vault_open` then `entries`; keepassxc-cli: `ls -R -f`) and
   open + edit + save of one entry (ours: `vault_open` then `entry_save`; keepassxc-cli:
   `edit -t`). The programs run in turn, run by run, so that both see the same machine; each
   run's wall, user and kernel time come from the system's own accounting, and the peak memory
   from three more runs in turn under GNU time, whose own start is left out of the times. Ours'
   user and kernel time come from a profile as well (`perf record`), as the kernel's own
   accounting cannot split a run of a few milliseconds.
2. Peak memory by bytes: vaults holding 64 and 256 MiB of attachments and of protected values,
   opened, and opened, edited and saved, against the size of the inflated content (inner header
   and XML document) and against keepassxc-cli.
3. At 10,000 entries: kdbx-tool's `ls` and `resave` and an open with a search against
   keepassxc-cli, timed by hyperfine.

    python3 bench/format_bench.py BUILD_DIR [--before OLD_QUILLMAR_CMD] [--runs N]
        [--sizes 1000,10000,...] [--parts sizes,bytes,tools] [--out NAME]

`--before` runs an older quillmar-cmd in the same turns. Writes bench/results/NAME (format.md).
"""
import argparse
import datetime
import gzip
import hashlib
import hmac
import json
import math
import os
import platform
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "peers"))
import content  # noqa: E402

PASSWORD = "bench-password"
RUNS = 20
SIZES = (1000, 10000, 50000, 200000)
BULK = (("attachments", 64), ("attachments", 256), ("protected", 64), ("protected", 256))
PEERS = ROOT / "tests" / "peers"


def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def hyperfine(tmp, name, commands, prepare=None, runs=RUNS):
    out = tmp / f"{name}.json"
    args = ["hyperfine", "--style", "basic", "--warmup", "2", "--runs", str(runs), "--export-json", str(out)]
    if prepare:
        args += ["--prepare", prepare]
    subprocess.run(args + commands, check=True, stdin=subprocess.DEVNULL)
    return [statistics.median(r["times"]) for r in json.loads(out.read_text())["results"]]


def peak_kib(cmd, prepare=None):
    """The median of three runs' maximum resident set size, in KiB."""
    peaks = []
    for _ in range(3):
        if prepare:
            sh(prepare)
        p = subprocess.run(["/usr/bin/time", "-f", "%M", "sh", "-c", cmd], check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        peaks.append(int(p.stderr.decode().strip().splitlines()[-1]))
    return statistics.median(peaks)


def write_result(name, lines):
    """Writes bench/results/NAME and prints it."""
    out = ROOT / "bench" / "results" / name
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def load():
    return Path("/proc/loadavg").read_text().split()[:3]


class Run:
    """One whole process: its argv, the file it reads on standard input, and a file copied over
    another before it (a fresh vault to save)."""

    def __init__(self, argv, stdin, fresh=None):
        self.argv, self.stdin, self.fresh = [str(a) for a in argv], str(stdin), fresh and [str(f) for f in fresh]

    def spec(self):
        return {"argv": self.argv, "stdin": self.stdin, "fresh": self.fresh}


def once(spec, peak=False):
    """Wall, user and kernel seconds of one run of the program alone, or with `peak` its peak
    memory (KiB) alone, from a run under GNU time."""
    if spec["fresh"]:
        source, target = spec["fresh"]
        shutil.copyfile(source, target)
        Path(f"{target}.bak").unlink(missing_ok=True)
    # GNU time starts the program from a small process of its own and tells its peak alone: a
    # child's peak counts the process it was forked from, as it was until its program started.
    # Its own start adds about 1.5 ms, so the times come from runs without it.
    with open(spec["stdin"], "rb") as stdin, tempfile.NamedTemporaryFile("r") as out:
        argv = (["/usr/bin/time", "-f", "%M", "-o", out.name] if peak else []) + spec["argv"]
        # posix_spawn: the least the measuring process adds to a run.
        actions = [(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                   (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                   (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
        kib = int(out.read().split()[-1]) if peak else 0
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"bench: {' '.join(spec['argv'])} exited {os.waitstatus_to_exitcode(status)}")
    return kib if peak else (wall, usage.ru_utime, usage.ru_stime)


PEAK_RUNS = 3


def measure(specs, count):
    """Every run `count` times after one warm-up each, in turns, then three times each for the
    peak memory: per run its [wall, user, kernel] figures and the median of the three peaks."""
    for s in specs:
        once(s)
    figures = [[] for _ in specs]
    for _ in range(count):
        for s, f in zip(specs, figures):
            f.append(once(s))
    peaks = [[] for _ in specs]
    for _ in range(PEAK_RUNS):
        for s, k in zip(specs, peaks):
            k.append(once(s, peak=True))
    return [{"runs": f, "peak": statistics.median(k)} for f, k in zip(figures, peaks)]


def in_turns(runs, count):
    """The same in a process of its own, which holds none of this one's data."""
    out = subprocess.run([sys.executable, __file__, "--measure", json.dumps({"runs": [r.spec() for r in runs],
                                                                            "count": count})],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def write_vault(tool, tmp, entries):
    """A vault of `entries` entries in 100 groups, written by kdbx-tool (AES-KDF of 1,000 rounds)."""
    plan = tmp / f"plan-{entries}.json"
    plan.write_text(json.dumps(content.many_plan(entries, 100)))
    path = tmp / f"vault-{entries}.kdbx"
    subprocess.run([tool, "write", plan, path, "--cipher", "aes", "--kdf", "aeskdf", "--rounds", "1000",
                    "--password", PASSWORD], check=True, stdin=subprocess.DEVNULL)
    return path


def kdbxweb_vault(tmp, entries):
    plan = tmp / f"plan-{entries}.json"
    plan.write_text(json.dumps(content.many_plan(entries, 100)))
    path = tmp / f"vault-{entries}.kdbx"
    subprocess.run(["node", "--max-old-space-size=8192", PEERS / "kdbxweb-peer.mjs", "make", plan, path,
                    "--version", "4", "--cipher", "aes", "--kdf", "aeskdf", "--password", PASSWORD], check=True,
                   stdin=subprocess.DEVNULL)
    plan.unlink()
    return path


def bulk_vault(tmp, kind, mib):
    path = tmp / f"{kind}-{mib}.kdbx"
    subprocess.run(["node", ROOT / "bench" / "bulk_vault.mjs", kind, str(mib), path, PASSWORD], check=True,
                   stdin=subprocess.DEVNULL)
    return path


def inflated_size(path):
    """The size of a KDBX 4 file's inflated content, in a process of its own (see in_turns)."""
    # The system's Python, which has the Debian package of PyCryptodome.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    out = subprocess.run([python, __file__, "--inflated", str(path)], check=True, capture_output=True,
                         text=True).stdout
    return int(out)


def inflated_size_here(path):
    """The size of a KDBX 4 file's inflated content (inner header and document), AES-KDF and AES
    only, as the vaults here are made."""
    from Cryptodome.Cipher import AES
    data = path.read_bytes()
    at, fields = 12, {}
    while True:
        kind, size = data[at], struct.unpack_from("<I", data, at + 1)[0]
        fields[kind] = data[at + 5:at + 5 + size]
        at += 5 + size
        if kind == 0:
            break
    header = data[:at]
    kdf, i = {}, 2
    while fields[11][i] != 0:
        kind = fields[11][i]
        klen = struct.unpack_from("<i", fields[11], i + 1)[0]
        key = fields[11][i + 5:i + 5 + klen].decode()
        vlen = struct.unpack_from("<i", fields[11], i + 5 + klen)[0]
        kdf[key] = fields[11][i + 9 + klen:i + 9 + klen + vlen]
        i += 9 + klen + vlen
    composite = hashlib.sha256(hashlib.sha256(PASSWORD.encode()).digest()).digest()
    aes = AES.new(kdf["S"], AES.MODE_ECB)
    transformed = composite
    for _ in range(struct.unpack("<Q", kdf["R"])[0]):
        transformed = aes.encrypt(transformed)
    transformed = hashlib.sha256(transformed).digest()
    seed = fields[4]
    cipher_key = hashlib.sha256(seed + transformed).digest()
    hmac_base = hashlib.sha512(seed + transformed + b"\x01").digest()
    at += 64
    blocks, index = [], 0
    while True:
        mac, size = data[at:at + 32], struct.unpack_from("<I", data, at + 32)[0]
        block = data[at + 36:at + 36 + size]
        key = hashlib.sha512(struct.pack("<Q", index) + hmac_base).digest()
        expected = hmac.new(key, struct.pack("<Q", index) + struct.pack("<I", size) + block, "sha256").digest()
        if mac != expected:
            raise SystemExit(f"bench: block {index} of {path} does not check")
        if size == 0:
            break
        blocks.append(block)
        at += 36 + size
        index += 1
    plain = AES.new(cipher_key, AES.MODE_CBC, fields[7]).decrypt(b"".join(blocks))
    plain = plain[:-plain[-1]]
    return len(gzip.decompress(plain)) if fields[3] == b"\x01\x00\x00\x00" else len(plain)


def requests_file(tmp, name, requests):
    path = tmp / f"{name}.jsonl"
    path.write_text("".join(json.dumps(r) + "\n" for r in requests))
    return path


def call(runner, data, requests):
    """The replies of one quillmar-cmd run over `requests`."""
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([str(runner), "--data-dir", str(data)], input=lines, capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return [json.loads(line) for line in out if "event" not in json.loads(line)]


class Vault:
    """The runs over one vault: open + list and open + edit + save, ours and keepassxc-cli's."""

    def __init__(self, tmp, path, runners, data):
        self.path, self.work = path, tmp / f"work-{path.name}"
        opened = {"cmd": "vault_open", "args": {"path": str(path), "password": PASSWORD}}
        replies = call(runners[0], data, [opened, {"cmd": "entries", "args": {}}])
        self.entries = len(replies[-1]["ok"])
        first = min(replies[-1]["ok"], key=lambda e: e["title"])
        form = call(runners[0], data, [opened, {"cmd": "entry_for_edit", "args": {"id": first["id"]}}])[-1]["ok"]
        form["title"] = "Changed"
        password = tmp / "password.txt"
        password.write_text(PASSWORD + "\n")
        listing = requests_file(tmp, f"list-{path.stem}", [opened, {"cmd": "entries", "args": {}}])
        open_only = requests_file(tmp, f"open-{path.stem}", [opened])
        work_opened = {"cmd": "vault_open", "args": {"path": str(self.work), "password": PASSWORD}}
        edit = requests_file(tmp, f"edit-{path.stem}", [work_opened, {"cmd": "entry_save", "args": {
            "id": first["id"], "group": first["groupId"], "input": form}}])
        fresh = (path, self.work)
        self.list = [Run([r, "--data-dir", data], listing) for r in runners]
        self.open = [Run([r, "--data-dir", data], open_only) for r in runners]
        self.save = [Run([r, "--data-dir", data], edit, fresh) for r in runners]
        self.kx_list = Run(["keepassxc-cli", "ls", "-q", "-R", "-f", path], password)
        self.kx_open = Run(["keepassxc-cli", "ls", "-q", path], password)
        self.kx_save = Run(["keepassxc-cli", "edit", "-q", "-t", "Changed", self.work, self.kx_entry(first)], password,
                           fresh)

    @staticmethod
    def kx_entry(first):
        return "/".join(first["groupPath"] + [first["title"]])


# A profile's period: about 20 samples a run of a thousand entries, few enough that the profile's
# own interrupts add little to the kernel's share.
SAMPLE_NS = 250_000


def sampled_split(tmp, spec, count):
    """Ours' user and kernel time per run by a profile of `count` runs. The kernel accounts them by
    its timer tick (here 250 Hz, 4 ms), so that the split of a run of a few milliseconds is that of
    the one or two ticks it meets. Each sample counts for SAMPLE_NS of processor time of the
    process, every thread of it and its start included. None without perf."""
    perf = shutil.which("perf")
    if not perf:
        return None
    q = shlex.quote
    lines = []
    for _ in range(count):
        if spec["fresh"]:
            source, target = spec["fresh"]
            lines.append(f"cp {q(source)} {q(target)} && rm -f {q(target + '.bak')}")
        lines.append(" ".join(q(a) for a in spec["argv"]) + f" < {q(spec['stdin'])} > /dev/null 2>&1")
    script, data = tmp / "sampled.sh", tmp / "sampled.data"
    script.write_text("\n".join(lines) + "\n")
    subprocess.run([perf, "record", "-q", "-e", "cpu-clock", "-c", str(SAMPLE_NS), "-o", str(data), "--", "sh",
                    str(script)], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    out = subprocess.run([perf, "script", "-i", str(data), "-F", "comm,pid,ip,dso"], check=True, capture_output=True,
                         text=True).stdout
    data.unlink()
    name = Path(spec["argv"][0]).name[:15]
    samples, ours = {}, set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 3 or not fields[1].isdigit():
            continue
        pid = fields[1]
        samples.setdefault(pid, [0, 0])["[kernel" in line] += 1  # [user, kernel]
        if fields[0] == name:
            ours.add(pid)
    user = sum(samples[p][0] for p in ours)
    kernel = sum(samples[p][1] for p in ours)
    return {"user": user * SAMPLE_NS / 1e9 / count, "sys": kernel * SAMPLE_NS / 1e9 / count, "samples": user + kernel}


def summary(figures):
    """Medians of wall, user, kernel (seconds), the peak memory (KiB), and the wall time's max/min."""
    runs = figures["runs"]
    walls = [f[0] for f in runs]
    return {"wall": statistics.median(walls), "user": statistics.median(f[1] for f in runs),
            "sys": statistics.median(f[2] for f in runs), "peak": figures["peak"],
            "spread": max(walls) / min(walls), "min": min(walls), "max": max(walls)}


def ms(s):
    return f"{s * 1000:.0f} ms"


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def size_rows(tmp, runners, names, data, sizes, runs):
    table = {"list": [], "save": []}
    sampled = []
    for entries in sizes:
        vault = kdbxweb_vault(tmp, entries)
        v = Vault(tmp, vault, runners, data)
        if v.entries != entries:
            raise SystemExit(f"bench: the listing of {entries} entries answered {v.entries}")
        for what in ("list", "save"):
            before = load()
            ours = getattr(v, what)
            theirs = v.kx_list if what == "list" else v.kx_save
            figures = in_turns(ours + [theirs], runs)
            after = load()
            kx = summary(figures[-1])
            for name, f in zip(names + ["keepassxc-cli"], figures):
                s = summary(f)
                table[what].append(
                    f"| {entries:,} | {name} | {ms(s['wall'])} ({ms(s['min'])}–{ms(s['max'])}) | {s['spread']:.2f}× |"
                    f" {ms(s['user'])} | {ms(s['sys'])} | {s['wall'] / entries * 1e6:.2f} µs | {mib(s['peak'])} |"
                    f" {s['wall'] / kx['wall']:.3f}× | {s['peak'] / kx['peak']:.2f}× |")
            table[what].append(f"| | load before / after | {' '.join(before)} / {' '.join(after)} | | | | | | | |")
            # At least a second of processor time in the profile, so that a small vault's share
            # rests on some thousands of samples.
            mine = summary(figures[0])
            profiled = max(runs, min(200, math.ceil(1.0 / max(mine["user"] + mine["sys"], 1e-3))))
            split = sampled_split(tmp, ours[0].spec(), profiled)
            if split:
                label = "open + full listing" if what == "list" else "open + edit + save"
                share = split["sys"] / (split["user"] + split["sys"])
                sampled.append(f"| {entries:,} | {label} | {profiled} | {split['user'] * 1000:.1f} ms |"
                               f" {split['sys'] * 1000:.1f} ms | {share:.0%} | {split['samples']:,} |")
        vault.unlink()
    out = []
    for what, label in (("list", "Open + full listing"), ("save", "Open + edit + save of one entry")):
        out += [f"### {label}", "",
                "| entries | program | wall (min–max) | max/min | user | kernel | wall per entry | peak memory |"
                " / keepassxc-cli: time | memory |",
                "|---|---|---|---|---|---|---|---|---|---|"] + table[what] + [""]
    if sampled:
        out += ["### User and kernel time by a profile", "",
                "The kernel here accounts user and kernel time by its timer tick, which cannot split a run of a few",
                f"milliseconds. {names[0]} under `perf record` (`cpu-clock`, a sample every {SAMPLE_NS // 1000} µs,",
                "every thread of the process and its start), after the timed runs: at least a second of processor",
                "time in all; per run.", "",
                "| entries | operation | runs | user | kernel | kernel's share | samples |", "|---|---|---|---|---|---|---|"]
        out += sampled + [""]
    return out


def bulk_rows(tmp, runners, names, data):
    out = ["| vault | file | inflated content | program | open: peak | / content | save: peak | / content |"
           " / keepassxc-cli: open | save |",
           "|---|---|---|---|---|---|---|---|---|---|"]
    for kind, size in BULK:
        vault = bulk_vault(tmp, kind, size)
        inflated = inflated_size(vault) / 1024
        v = Vault(tmp, vault, runners, data)
        # Only the peaks count here: no timed runs.
        opened = in_turns(v.open + [v.kx_open], 0)
        saved = in_turns(v.save + [v.kx_save], 0)
        kx_open, kx_save = opened[-1]["peak"], saved[-1]["peak"]
        for name, o, s in zip(names + ["keepassxc-cli"], opened, saved):
            po, ps = o["peak"], s["peak"]
            out.append(f"| {size} MiB of {kind} | {vault.stat().st_size / 2**20:.1f} MiB | {mib(inflated)} | {name} |"
                       f" {mib(po)} | {po / inflated:.2f}× | {mib(ps)} | {ps / inflated:.2f}× |"
                       f" {po / kx_open:.2f}× | {ps / kx_save:.2f}× |")
        vault.unlink()
    return out


def tool_rows(tmp, build, runner):
    tool = build / "tools" / "kdbx-tool"
    base = kdbxweb_vault(tmp, 10000)
    q = shlex.quote
    pw = f"printf '%s\\n' {q(PASSWORD)}"
    work = tmp / "tools-work.kdbx"
    prepare = f"cp {q(str(base))} {q(str(work))}"
    ours_open = f"{q(str(tool))} ls {q(str(base))} --password {q(PASSWORD)} > /dev/null"
    kx_open = f"{pw} | keepassxc-cli ls -q -R -f {q(str(base))} > /dev/null"
    ours_save = f"{q(str(tool))} resave {q(str(work))} {q(str(work))} --password {q(PASSWORD)}"
    kx_save = f"{pw} | keepassxc-cli edit -q -t Changed {q(str(work))} 'Group 0/Entry 0-0' > /dev/null"
    # One URL host in every group: 100 of the 10,000 entries match.
    term = "site42.example"
    requests = requests_file(tmp, "search", [{"cmd": "vault_open", "args": {"path": str(base), "password": PASSWORD}},
                                             {"cmd": "entries", "args": {"query": term}}])
    data_dir = tmp / "tools-data"
    data_dir.mkdir()
    ours_search = f"{q(str(runner))} --data-dir {q(str(data_dir))} < {q(str(requests))} > /dev/null"
    kx_search = f"{pw} | keepassxc-cli search -q {q(str(base))} {term} > /dev/null"
    sh(ours_open)
    sh(kx_open)
    rows = [("open (ours: `kdbx-tool ls`; keepassxc-cli: `ls -R -f`)", hyperfine(tmp, "open", [ours_open, kx_open]),
             [peak_kib(ours_open), peak_kib(kx_open)]),
            ("save (ours: `kdbx-tool resave`; keepassxc-cli: `edit -t` of one entry)",
             hyperfine(tmp, "save", [ours_save, kx_save], prepare=prepare),
             [peak_kib(ours_save, prepare), peak_kib(kx_save, prepare)]),
            (f"open and search for `{term}`, 100 matches (ours: `quillmar-cmd` `vault_open` then `entries`;"
             " keepassxc-cli: `search`)", hyperfine(tmp, "search", [ours_search, kx_search]),
             [peak_kib(ours_search), peak_kib(kx_search)])]
    out = ["| operation | ours | keepassxc-cli | keepassxc-cli / ours | ours, peak memory | keepassxc-cli, peak memory |",
           "|---|---|---|---|---|---|"]
    for label, (ours, theirs), (m_ours, m_theirs) in rows:
        out.append(f"| {label} | {ms(ours)} | {ms(theirs)} | {theirs / ours:.1f}× | {mib(m_ours)} | {mib(m_theirs)} |")
    return out


def main():
    if sys.argv[1:2] == ["--measure"]:
        job = json.loads(sys.argv[2])
        print(json.dumps(measure(job["runs"], job["count"])))
        return
    if sys.argv[1:2] == ["--inflated"]:
        print(inflated_size_here(Path(sys.argv[2])))
        return
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--before", help="an older quillmar-cmd, run in the same turns")
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--sizes", default=",".join(str(s) for s in SIZES))
    ap.add_argument("--parts", default="sizes,bytes,tools")
    ap.add_argument("--out", default="format.md")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    runners = [build / "tools" / "quillmar-cmd"]
    names = ["quillmar-cmd"]
    if args.before:
        runners.append(Path(args.before).resolve())
        names = ["quillmar-cmd (this build)", "quillmar-cmd (before)"]
    parts = args.parts.split(",")
    sizes = [int(s) for s in args.sizes.split(",")]
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = ["# Format benchmarks", "",
             f"Run on {now}, {os.cpu_count()} cores ({cpu_model()}), by `bench/format_bench.py`; load at the start"
             f" {' '.join(load())}.", ""]
    with tempfile.TemporaryDirectory(prefix="format-bench-") as t:
        tmp = Path(t)
        data = tmp / "data"
        data.mkdir()
        if "sizes" in parts:
            lines += ["## By size", "",
                      "Vaults made by kdbxweb: 100 groups, five fields each (the password protected), KDBX 4,",
                      "AES-256, GZip, AES-KDF with 1,000 rounds. Ours: `quillmar-cmd` answering `vault_open` then",
                      "`entries` with no arguments, or `vault_open` then `entry_save` of one entry (the whole save:",
                      "merge check, temporary file, backup, rename); keepassxc-cli: `ls -R -f`, or `edit -t` of one",
                      f"entry. {args.runs} runs of each after one warm-up, the programs in turn, each started directly;",
                      "medians, and the wall time's max/min. Peak memory: the median of three more runs in turn under",
                      "GNU time, which the times leave out (its own start adds about 1.5 ms to a run). Load: the load",
                      "averages before and after each size's runs.", ""]
            lines += size_rows(tmp, runners, names, data, sizes, args.runs)
        if "bytes" in parts:
            lines += ["## Peak memory by bytes", "",
                      "Vaults made by kdbxweb with 256 KiB items: random attachments, or protected values of random",
                      "Base64 text. Open: `vault_open` (keepassxc-cli: `ls`); save: `vault_open` then `entry_save` of one",
                      "entry (keepassxc-cli: `edit -t`). The inflated content is the inner header and the XML",
                      "document. Medians of three runs' peak resident memory, after one warm-up, in turn.", ""]
            lines += bulk_rows(tmp, runners, names, data) + [""]
        if "tools" in parts:
            lines += ["## Other tools, 10,000 entries", "",
                      f"Medians of {RUNS} hyperfine runs after two warm-up runs; peak memory the median of three runs.",
                      ""]
            lines += tool_rows(tmp, build, runners[0]) + [""]
    lines += ["The aims: open + full listing at most 0.10× keepassxc-cli's time and open + edit + save at most",
              "0.08×, wall time per entry from 10,000 to 200,000 entries within 1.3× of 10,000's, kernel time",
              "below user time and the spread below 1.5× at 50,000 and 200,000; peak memory at most 0.4×",
              "keepassxc-cli's, at most 1.3× the inflated content to open and 1.6× to save."]
    write_result(args.out, lines)


if __name__ == "__main__":
    main()
