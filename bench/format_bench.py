"""Opening, saving and searching a vault of 10,000 entries in 100 groups, by our tools and by
keepassxc-cli on the same file, as whole processes timed by hyperfine, with each one's peak memory
(GNU time). The search opens the vault through quillmar-cmd and runs the `entries` query there.
Then, for vaults of 1,000, 10,000 and 50,000 entries, quillmar-cmd's `vault_open` followed by a
full `entries` listing against keepassxc-cli's `ls -R -f`, and `vault_open` alone.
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
SIZES = (1000, 10000, 50000)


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


def write_vault(tool, tmp, entries):
    plan = tmp / f"plan-{entries}.json"
    plan.write_text(json.dumps(content.many_plan(entries, 100)))
    path = tmp / f"vault-{entries}.kdbx"
    subprocess.run([tool, "write", plan, path, "--cipher", "aes", "--kdf", "aeskdf", "--rounds", "1000",
                    "--password", PASSWORD], check=True, stdin=subprocess.DEVNULL)
    return path


def requests_file(tmp, name, requests):
    path = tmp / f"{name}.jsonl"
    path.write_text("".join(json.dumps(r) + "\n" for r in requests))
    return path


def listing_rows(tool, runner, tmp):
    """Per size: open and list everything (ours and keepassxc-cli), then our open alone."""
    q = shlex.quote
    data_dir = tmp / "listing-data"
    data_dir.mkdir()
    rows = []
    for entries in SIZES:
        vault = write_vault(tool, tmp, entries)
        opened = {"cmd": "vault_open", "args": {"path": str(vault), "password": PASSWORD}}
        listing = requests_file(tmp, f"list-{entries}", [opened, {"cmd": "entries", "args": {}}])
        open_only = requests_file(tmp, f"open-{entries}", [opened])
        run = f"{q(str(runner))} --data-dir {q(str(data_dir))}"
        ours_list = f"{run} < {q(str(listing))} > /dev/null"
        ours_open = f"{run} < {q(str(open_only))} > /dev/null"
        kx_list = f"printf '%s\\n' {q(PASSWORD)} | keepassxc-cli ls -q -R -f {q(str(vault))} > /dev/null"
        reply = subprocess.run(f"{run} < {q(str(listing))}", shell=True, check=True, capture_output=True,
                               text=True).stdout.splitlines()
        listed = len(json.loads(reply[-1])["ok"])
        if listed != entries:
            raise SystemExit(f"bench: the listing of {entries} entries answered {listed}")
        sh(kx_list)
        runs = RUNS if entries <= 10000 else 10
        ours, theirs, alone = hyperfine(tmp, f"listing-{entries}", [ours_list, kx_list, ours_open], runs=runs)
        rows.append((entries, vault.stat().st_size, ours, theirs, alone,
                     peak_kib(ours_list), peak_kib(kx_list), peak_kib(ours_open)))
    return rows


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
        listing = listing_rows(tool, runner, tmp)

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
    lines += ["", "The aim for opening and saving is five times faster than keepassxc-cli.", "",
              "## Open and list every entry, by size", "",
              "The same kind of vault at three sizes. Ours: `quillmar-cmd` answering `vault_open` and then",
              "`entries` with no arguments (every entry's summary as one JSON reply); keepassxc-cli: `ls -R -f`.",
              "Open alone: `quillmar-cmd` answering `vault_open` only. Medians of hyperfine runs (20, or 10",
              "for 50,000 entries), peak memory as above.", "",
              "| entries | file | ours: open and list | keepassxc-cli: `ls -R -f` | ours / keepassxc-cli |"
              " ours: open alone | ours, peak memory | keepassxc-cli, peak memory | ours / keepassxc-cli |"
              " ours: open alone, peak memory |",
              "|---|---|---|---|---|---|---|---|---|---|"]
    for entries, file_size, ours, theirs, alone, m_ours, m_theirs, m_alone in listing:
        lines.append(f"| {entries:,} | {file_size:,} bytes | {ms(ours)} | {ms(theirs)} | {ours / theirs:.2f}× |"
                     f" {ms(alone)} | {mib(m_ours)} | {mib(m_theirs)} | {m_ours / m_theirs:.2f}× | {mib(m_alone)} |")
    lines += ["", "The aims: open and list in at most 0.15× keepassxc-cli's time and 0.6× its peak memory, open",
              "alone of 10,000 entries in at most 40 ms, and costs that grow linearly with the size."]
    write_result("format.md", lines)


if __name__ == "__main__":
    main()
