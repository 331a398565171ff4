"""Opening, saving and searching a vault of 10,000 entries in 100 groups, by our tools and by
keepassxc-cli on the same file, as whole processes timed by hyperfine, with each one's peak memory
(GNU time). The search opens the vault through quillmar-cmd and runs the `entries` query there.
The KDF is AES-KDF with 1,000 rounds so that key derivation is left out of the figures.

    python3 bench/format_bench.py BUILD_DIR

Writes bench/results/format.md.
"""
import datetime
import json
import os
import platform
import shlex
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "peers"))
import content  # noqa: E402

PASSWORD = "bench-password"
RUNS = 20


def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def hyperfine(tmp, name, commands, prepare=None):
    out = tmp / f"{name}.json"
    args = ["hyperfine", "--style", "basic", "--warmup", "2", "--runs", str(RUNS), "--export-json", str(out)]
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


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    tool = build / "tools" / "kdbx-tool"
    runner = build / "tools" / "quillmar-cmd"
    with tempfile.TemporaryDirectory(prefix="format-bench-") as t:
        tmp = Path(t)
        plan = tmp / "many.json"
        plan.write_text(json.dumps(content.many_plan(10000, 100)))
        base = tmp / "base.kdbx"
        subprocess.run([tool, "write", plan, base, "--cipher", "aes", "--kdf", "aeskdf", "--rounds", "1000",
                        "--password", PASSWORD], check=True, stdin=subprocess.DEVNULL)
        q = shlex.quote
        pw = f"printf '%s\\n' {q(PASSWORD)}"
        work = tmp / "work.kdbx"
        prepare = f"cp {q(str(base))} {q(str(work))}"
        ours_open = f"{q(str(tool))} ls {q(str(base))} --password {q(PASSWORD)} > /dev/null"
        kx_open = f"{pw} | keepassxc-cli ls -q -R -f {q(str(base))} > /dev/null"
        ours_save = f"{q(str(tool))} resave {q(str(work))} {q(str(work))} --password {q(PASSWORD)}"
        kx_save = f"{pw} | keepassxc-cli edit -q -t Changed {q(str(work))} 'Group 0/Entry 0-0' > /dev/null"
        # One URL host in every group: 100 of the 10,000 entries match.
        term = "site42.example"
        requests = tmp / "search.jsonl"
        requests.write_text(json.dumps({"cmd": "vault_open", "args": {"path": str(base), "password": PASSWORD}}) + "\n" +
                         json.dumps({"cmd": "entries", "args": {"query": term}}) + "\n")
        data_dir = tmp / "data"
        data_dir.mkdir()
        ours_search = f"{q(str(runner))} --data-dir {q(str(data_dir))} < {q(str(requests))} > /dev/null"
        kx_search = f"{pw} | keepassxc-cli search -q {q(str(base))} {term} > /dev/null"

        # Both sides must read the file before they are timed on it.
        sh(ours_open)
        sh(kx_open)
        open_times = hyperfine(tmp, "open", [ours_open, kx_open])
        save_times = hyperfine(tmp, "save", [ours_save, kx_save], prepare=prepare)
        search_times = hyperfine(tmp, "search", [ours_search, kx_search])
        found = subprocess.run(f"{q(str(runner))} --data-dir {q(str(data_dir))} < {q(str(requests))}", shell=True,
                               check=True, capture_output=True, text=True).stdout.splitlines()
        matches = len(json.loads(found[-1])["ok"])
        memory = [peak_kib(ours_open), peak_kib(kx_open), peak_kib(ours_save, prepare), peak_kib(kx_save, prepare),
                  peak_kib(ours_search), peak_kib(kx_search)]
        size = base.stat().st_size

    def ms(s):
        return f"{s * 1000:.0f} ms"

    def mib(kib):
        return f"{kib / 1024:.1f} MiB"

    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    rows = [("open (ours: `kdbx-tool ls`; keepassxc-cli: `ls -R -f`)", open_times, memory[0:2]),
            ("save (ours: `kdbx-tool resave`; keepassxc-cli: `edit -t` of one entry)", save_times, memory[2:4]),
            (f"open and search for `{term}`, {matches} matches (ours: `quillmar-cmd` `vault_open` then `entries`;"
             " keepassxc-cli: `search`)", search_times, memory[4:6])]
    lines = [
        "# Format benchmarks",
        "",
        f"Run on {now}, {os.cpu_count()} cores ({cpu_model()}), by `bench/run`.",
        "",
        f"One vault of 10,000 entries in 100 groups (five fields each, the password protected), KDBX 4.1,",
        f"AES-256, GZip, AES-KDF with 1,000 rounds so that key derivation is left out; {size:,} bytes.",
        f"Whole processes, the same file for both programs; medians of {RUNS} runs by hyperfine after two",
        "warm-up runs; peak memory is the median of three runs' maximum resident set size (GNU time %M).",
        "Both save commands open the file, change or keep its content and write it back in place; ours",
        "goes through the vault-file save (temporary file, backup, rename). Both open commands print",
        "every group and entry by its path.",
        "",
        "| operation | ours | keepassxc-cli | keepassxc-cli / ours | ours, peak memory | keepassxc-cli, peak memory |",
        "|---|---|---|---|---|---|",
    ]
    for label, (ours, theirs), (m_ours, m_theirs) in rows:
        lines.append(f"| {label} | {ms(ours)} | {ms(theirs)} | {theirs / ours:.1f}× | {mib(m_ours)} | {mib(m_theirs)} |")
    lines += ["", "The aim for opening and saving is five times faster than keepassxc-cli."]
    write_result("format.md", lines)


if __name__ == "__main__":
    main()
