"""The real window with large vaults: how fast the workspace draws, searches and scrolls.

For vaults of 100, 1,000, 10,000, 50,000 and 200,000 entries in 100 groups (five fields each,
AES-KDF with 1,000 rounds so that key derivation is left out), written by kdbx-tool at run time,
the program is started under Xvfb through WebKitGTK's WebDriver and driven inside the page. Each figure is timed
with the page's clock from the action to two animation frames after the list shows its result:

  - start: the program launched (WebDriver session request) to the lock screen in the page, and
    the parts of it from the program's process start and from the page's navigation start;
  - unlock: the unlock button to the frame that first shows entry rows (a task posted from the
    animation frame that finds them runs once that frame is drawn), and to the whole list drawn,
    its count shown;
  - narrow: a query change from the full list to a query that matches one entry;
  - keystroke: typing "e" into the empty search field (every entry matches);
  - scroll: the list scrolled from its first to its last entry (the last of the list the
    application gives), two screens a frame: the time and the longest frame;
  - memory: the web process's resident set (WebKitWebProcess), with the list shown and at the end,
    and its peak over the whole sitting and over the last page's life alone (its unlock, the
    searches, the scroll). Driven by WebDriver, a lock loads the page afresh in the same process,
    where the previous pages' lists may still be in the heap as the next unlock parses its own; in
    use each unlock has a web process of its own, as the shell ends it at every lock. So the program
    is started afresh for one more, untimed unlock, whose page is then searched and scrolled, and
    the peak of that page's process is the last page's;
  - invoke: the `entries` reply of every entry through the page's invoke, split into the
    application's part (the same command through quillmar-cmd), parsing in the page, and the
    rest, which is the hand-over from the shell into the page.

    python3 bench/window_bench.py BUILD_DIR [--sizes 100,1000,10000,50000,200000] [--runs 5] [--out FILE] [--program PATH]

Prints a Markdown table (medians of --runs runs; scroll and memory once) and writes it to FILE.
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
sys.path.insert(0, str(ROOT / "tests" / "peers"))
sys.path.insert(0, str(ROOT / "shell" / "tests"))
sys.path.insert(0, str(ROOT / "bench"))
from format_bench import write_vault  # noqa: E402
from window_driver import Desktop, wait_for  # noqa: E402

PASSWORD = "bench-password"
GROUPS = 100
SCRIPT_SECONDS = 600

# Page-side helpers, installed once per page load. `settle` waits for the pending tasks and two
# animation frames; `until` polls a condition once per frame. JSON.parse is wrapped to note when
# a reply's text was parsed and how long that took: a large reply, or a part of a list reply (the
# elements the page does not hold yet and where the others go, however short).
HELPERS = r"""
if (!window.__bench) {
  const parse = JSON.parse;
  const bench = { parsed: [] };
  JSON.parse = function (text, reviver) {
    const a = performance.now();
    const value = parse.call(this, text, reviver);
    const b = performance.now();
    if (typeof text === "string" && (text.length > 4096 || text.startsWith("["))) bench.parsed.push({ at: b, ms: b - a });
    return value;
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const task = () => new Promise((r) => setTimeout(r, 0));
  const message = () => new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
  bench.settle = async () => { await task(); await message(); await frame(); await frame(); };
  bench.until = (probe, ms = 60000) => new Promise((resolve, reject) => {
    const end = performance.now() + ms;
    const tick = () => {
      let ok = false;
      try { ok = probe(); } catch (e) { ok = false; }
      if (ok) resolve();
      else if (performance.now() > end) reject(new Error("timed out"));
      else requestAnimationFrame(tick);
    };
    tick();
  });
  bench.meta = () => document.querySelector(".meta .mh")?.textContent ?? "";
  bench.search = () => document.querySelector(".searchrow input");
  bench.setQuery = (text) => {
    const input = bench.search();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  bench.parsedSince = (t0) => bench.parsed.some((p) => p.at >= t0);
  // Back to the empty query, once its list has come and been drawn.
  bench.reset = async (total) => {
    const t0 = performance.now();
    bench.setQuery("");
    await bench.until(() => bench.parsedSince(t0) && bench.meta() === "All entries · " + total);
    await bench.settle();
  };
  window.__bench = bench;
}
"""


def run_async(driver, body, *args):
    """Runs `body` (an async function body using `bench` and `args`) in the page; returns its value."""
    script = HELPERS + """
        const done = arguments[arguments.length - 1];
        const args = [...arguments].slice(0, -1);
        const bench = window.__bench;
        (async () => { """ + body + """ })().then((v) => done({ok: v}), (e) => done({err: String(e)}));"""
    out = driver.call("POST", f"/session/{driver.session}/execute/async", {"script": script, "args": list(args)},
                      timeout=SCRIPT_SECONDS + 10)
    if "err" in out:
        raise RuntimeError(out["err"])
    return out["ok"]


def desktop_process(desktop, comm):
    """The pid of a process named `comm` whose HOME is the desktop's."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() != comm:
                continue
            environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        if f"HOME={desktop.home}".encode() in environ:
            return int(pid)
    return None


def web_process(desktop):
    return desktop_process(desktop, "WebKitWebProces")


def since_process_start_ms(pid, boot_seconds):
    """Milliseconds from the start of process `pid` to `boot_seconds` (CLOCK_BOOTTIME), to 10 ms."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    started = int(fields[19]) / os.sysconf("SC_CLK_TCK")
    return (boot_seconds - started) * 1000


def memory_kib(pid):
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, value = line.partition(":")
        if key in ("VmRSS", "VmHWM"):
            fields[key] = int(value.split()[0])
    return fields


def make_vault(build, folder, entries):
    return write_vault(build / "tools" / "kdbx-tool", folder, entries)


def command_entries_ms(build, folder, vault, repeats=10):
    """The application's share of one `entries` of the whole vault: quillmar-cmd with the vault
    opened and the listing asked `repeats` times, less the same run without the listings; and the
    size of the reply's text as the shell hands it over."""
    def run(n, out=subprocess.DEVNULL):
        requests = folder / "requests.jsonl"
        lines = [json.dumps({"cmd": "vault_open", "args": {"path": str(vault), "password": PASSWORD}})]
        lines += [json.dumps({"cmd": "entries", "args": {}})] * n
        requests.write_text("\n".join(lines) + "\n")
        data = folder / "cmd-data"
        data.mkdir(exist_ok=True)
        with open(requests) as stdin:
            start = time.perf_counter()
            subprocess.run([build / "tools" / "quillmar-cmd", "--data-dir", data], stdin=stdin,
                           stdout=out, check=True)
            return time.perf_counter() - start
    base = statistics.median(run(0) for _ in range(3))
    full = statistics.median(run(repeats) for _ in range(3))
    with tempfile.TemporaryFile() as listing:
        run(1, listing)
        listing.seek(0)
        reply = json.loads(listing.read().splitlines()[-1])
    size = len(json.dumps(reply, separators=(",", ":"), ensure_ascii=False).encode())
    return max(0.0, (full - base) / repeats * 1000), size


def start_window(desktop):
    """Starts the program; answers the time in ms until the lock screen is in the page: from the
    session request (wall time), from the page's navigation start, from the program's process start."""
    driver = desktop.driver
    wait_for("the driver", lambda: driver.call("GET", "/status", timeout=2)["ready"], 15)
    start = time.perf_counter()
    driver.session = driver.call("POST", "/session", desktop.caps, timeout=60)["sessionId"]
    probe = "return document.querySelector('[data-screen=lock]') ? performance.now() : null"
    deadline = start + 30
    while (in_page := driver.script(probe)) is None:
        if time.perf_counter() > deadline:
            raise AssertionError("the lock screen did not show")
        time.sleep(0.005)
    wall = (time.perf_counter() - start) * 1000
    shown = time.clock_gettime(time.CLOCK_BOOTTIME)
    binary = desktop.caps["capabilities"]["alwaysMatch"]["webkitgtk:browserOptions"]["binary"]
    pid = desktop_process(desktop, Path(binary).name[:15])
    own = since_process_start_ms(pid, shown) if pid else float("nan")
    driver.call("POST", f"/session/{driver.session}/timeouts", {"script": SCRIPT_SECONDS * 1000})
    return wall, in_page, own


def unlock(driver, total):
    """Types the master password and times the unlock button until the first rows are drawn, and
    until the whole list is: (rows ms, whole ms)."""
    wait_for("the password field", lambda: driver.script("return !!document.querySelector('#mp')"), 30)
    driver.type("#mp", PASSWORD)
    ms = run_async(driver, """
        const t0 = performance.now();
        document.querySelector("form.lock-form button[type=submit]").click();
        await bench.until(() => document.querySelector(".rows .row"));
        await new Promise((r) => setTimeout(r, 0));
        const rows = performance.now() - t0;
        await bench.until(() => bench.meta().endsWith(" · " + args[0]));
        await bench.settle();
        return [rows, performance.now() - t0];""", total)
    return ms


def lock(driver):
    """Locks by the lock button; the shell then loads the page afresh with the lock screen."""
    driver.lock_by(lambda: driver.script("document.querySelector('.lockbtn').click(); return true;"))
    wait_for("the password field", lambda: driver.script("return !!document.querySelector('#mp')"), 30)


def narrow(driver, query, total):
    """From the full list, the query that matches one entry; then back to the full list."""
    return run_async(driver, """
        const [query, total] = args;
        const t0 = performance.now();
        bench.setQuery(query);
        await bench.until(() => bench.meta().endsWith(" · 1") && document.querySelectorAll(".rows .row").length === 1);
        await bench.settle();
        const ms = performance.now() - t0;
        await bench.reset(total);
        return ms;""", query, total)


def keystroke(driver, total):
    """From the empty query, "e" typed: every entry still matches."""
    return run_async(driver, """
        const [total] = args;
        const t0 = performance.now();
        bench.setQuery("e");
        await bench.until(() => bench.parsedSince(t0) && bench.meta() === 'Results for "e" · ' + total);
        await bench.settle();
        const ms = performance.now() - t0;
        await bench.reset(total);
        return ms;""", total)


def scroll(driver):
    """The list from its first to its last entry, two screens a frame; the time and the longest frame.
    The last entry is the last of the list the application gives: the list orders titles as text
    ("Entry 99-99" after "Entry 99-499"), whatever the number of entries per group."""
    return run_async(driver, """
        const all = await window.__QUILLMAR_SHELL__.invoke("entries", {group: null, query: null});
        const lastTitle = all[all.length - 1].title;
        const list = document.querySelector(".rows");
        list.scrollTop = 0;
        await bench.settle();
        const shown = () => [...list.querySelectorAll(".row b")].some((b) => b.textContent === lastTitle)
            && list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
        return await new Promise((resolve) => {
          const t0 = performance.now();
          let last = t0, frames = 0;
          const gaps = [];
          const step = (ts) => {
            gaps.push(ts - last);
            last = ts;
            frames++;
            if (shown()) {
              requestAnimationFrame((a) => requestAnimationFrame((b) => {
                gaps.push(a - last, b - a);
                gaps.sort((x, y) => x - y);
                resolve({ms: b - t0, longest: gaps[gaps.length - 1], p95: gaps[Math.floor(gaps.length * 0.95)], frames});
              }));
              return;
            }
            list.scrollTop += 2 * list.clientHeight;
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        });""")


def invoke_entries(driver, runs):
    """The `entries` reply of the whole vault through the page's invoke: total and parse, in ms."""
    return run_async(driver, """
        const [runs] = args;
        const out = [];
        for (let i = 0; i < runs; i++) {
          await bench.settle();
          const t0 = performance.now();
          const list = await window.__QUILLMAR_SHELL__.invoke("entries", {group: null, query: null});
          const total = performance.now() - t0;
          const parse = bench.parsed.filter((x) => x.at >= t0).reduce((sum, x) => sum + x.ms, 0);
          out.push({total, parse, count: list.length});
        }
        const small = [];
        for (let i = 0; i < runs; i++) {
          const t0 = performance.now();
          await window.__QUILLMAR_SHELL__.invoke("core_version", {});
          small.push(performance.now() - t0);
        }
        return {runs: out, small};""", runs)


def measure_size(program, build, folder, entries, runs):
    vault = make_vault(build, folder, entries)
    per = entries // GROUPS
    query = f"site{min(7, per - 1)}.example/42"
    desktop = Desktop(program, "quillmar-bench-")
    if not desktop.xvfb:
        raise SystemExit("no display server could be started")
    driver = desktop.driver
    r = {"entries": entries}
    try:
        starts = [start_window(desktop)]
        for _ in range(runs - 1):
            driver.call("DELETE", f"/session/{driver.session}", timeout=30)
            starts.append(start_window(desktop))
        r["start"] = [wall for wall, _, _ in starts]
        r["start_page"] = [page for _, page, _ in starts]
        r["start_process"] = [own for _, _, own in starts]
        # No auto-lock during the run; the vault joins the recent list, so that the lock screen
        # offers it after a reload.
        driver.invoke("settings_set", {"settings": {"autoLockMinutes": 120, "clipboardClearSeconds": 30,
                                                    "groupSort": "name", "quickUnlock": False, "recent": []}})
        opened = driver.invoke("vault_open", {"path": str(vault), "password": PASSWORD, "keyFile": None})
        assert opened.get("ok", {}).get("unlocked"), opened
        driver.lock_by(lambda: driver.invoke("vault_lock"))
        r["unlock"], r["unlock_whole"] = [], []
        for i in range(runs):
            rows_ms, whole_ms = unlock(driver, entries)
            r["unlock"].append(rows_ms)
            r["unlock_whole"].append(whole_ms)
            if i == 0:
                time.sleep(1.0)
                pid = web_process(desktop)
                r["memory_shown"] = memory_kib(pid) if pid else {}
            lock(driver)
        # One more unlock, not timed, in the program started afresh, after a pause as long as
        # typing a password takes: its web process holds that page alone, as in use, and it is the
        # page searched and scrolled below.
        pid = web_process(desktop)
        r["memory_sitting"] = memory_kib(pid) if pid else {}
        driver.call("DELETE", f"/session/{driver.session}", timeout=30)
        wait_for("the web process's end", lambda: web_process(desktop) is None, 30)
        start_window(desktop)
        time.sleep(2.0)
        r["own_process"] = web_process(desktop) is not None
        unlock(driver, entries)
        r["narrow"] = [narrow(driver, query, entries) for _ in range(runs)]
        r["keystroke"] = [keystroke(driver, entries) for _ in range(runs)]
        r["scroll"] = scroll(driver)
        inv = invoke_entries(driver, runs)
        r["invoke"] = [x["total"] for x in inv["runs"]]
        r["parse"] = [x["parse"] for x in inv["runs"]]
        r["small_invoke"] = inv["small"]
        time.sleep(1.0)
        pid = web_process(desktop)
        r["memory_end"] = memory_kib(pid) if pid else {}
    finally:
        desktop.close()
    r["command"], r["reply_bytes"] = command_entries_ms(build, folder, vault)
    return r


def sitting_peak(r):
    return max(r["memory_sitting"].get("VmHWM", 0), r["memory_end"].get("VmHWM", 0))


def page_peak(r):
    return r["memory_end"].get("VmHWM", 0)


def report(results, runs):
    med = statistics.median

    def ms(v):
        return f"{v:.0f} ms" if v >= 10 else f"{v:.1f} ms"

    def mib(kib):
        return f"{kib / 1024:.0f} MiB"
    cols = [f"{r['entries']:,} entries" for r in results]
    rows = [
        ("program start → lock screen", [ms(med(r["start"])) for r in results]),
        ("… from the program's process start", [ms(med(r["start_process"])) for r in results]),
        ("… from the page's navigation start", [ms(med(r["start_page"])) for r in results]),
        ("unlock → first rows drawn", [ms(med(r["unlock"])) for r in results]),
        ("unlock → whole list drawn", [ms(med(r["unlock_whole"])) for r in results]),
        ("query change → one entry listed", [ms(med(r["narrow"])) for r in results]),
        ("keystroke matching every entry", [ms(med(r["keystroke"])) for r in results]),
        ("scroll first → last: time", [ms(r["scroll"]["ms"]) for r in results]),
        ("scroll first → last: longest frame", [ms(r["scroll"]["longest"]) for r in results]),
        ("scroll first → last: 95th percentile frame", [ms(r["scroll"]["p95"]) for r in results]),
        ("web process RSS, list shown", [mib(r["memory_shown"].get("VmRSS", 0)) for r in results]),
        ("web process RSS at the end", [mib(r["memory_end"].get("VmRSS", 0)) for r in results]),
        ("web process peak, the whole sitting", [mib(sitting_peak(r)) for r in results]),
        ("… over the last page's life", [mib(page_peak(r)) if r.get("own_process") else "—" for r in results]),
        ("`entries` of every entry through invoke", [ms(med(r["invoke"])) for r in results]),
        ("… the application (quillmar-cmd `entries`)", [ms(r["command"]) for r in results]),
        ("… JSON.parse in the page", [ms(med(r["parse"])) for r in results]),
        ("… hand-over (the rest)", [ms(max(0.0, med(r["invoke"]) - r["command"] - med(r["parse"])))
                                   for r in results]),
        ("reply size", [f"{r['reply_bytes'] / 1e6:.2f} MB" for r in results]),
        ("`core_version` through invoke", [ms(med(r["small_invoke"])) for r in results]),
    ]
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [f"Run on {now}, {os.cpu_count()} cores; medians of {runs} runs (scroll and memory: one run).", "",
             "| | " + " | ".join(cols) + " |", "|---|" + "---|" * len(cols)]
    lines += [f"| {label} | " + " | ".join(values) + " |" for label, values in rows]
    big, small = results[-1], results[0]
    if small["memory_shown"].get("VmRSS") and big["memory_shown"].get("VmRSS"):
        lines += ["", f"Web process RSS with the list shown, {big['entries']:,} / {small['entries']:,} entries: "
                      f"{big['memory_shown']['VmRSS'] / small['memory_shown']['VmRSS']:.2f}×."]
    if sitting_peak(small) and sitting_peak(big):
        line = (f"Web process peak, {big['entries']:,} / {small['entries']:,} entries: the whole sitting "
                f"{sitting_peak(big) / sitting_peak(small):.2f}×")
        if big.get("own_process") and small.get("own_process"):
            line += f", the last page's life {page_peak(big) / page_peak(small):.2f}×"
        lines += ["", line + "."]
    return "\n".join(lines) + "\n"


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("build", nargs="?", default="build")
    p.add_argument("--sizes", default="100,1000,10000,50000,200000")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--out")
    p.add_argument("--program", help="another build of the window program to measure (kdbx-tool and quillmar-cmd still"
                                     " come from BUILD_DIR)")
    a = p.parse_args()
    build = Path(a.build).resolve()
    program = Path(a.program).resolve() if a.program else build / "shell" / "quillmar"
    if not shutil.which("WebKitWebDriver") or not shutil.which("Xvfb"):
        raise SystemExit("window bench: WebKitWebDriver and Xvfb are needed")
    results = []
    with tempfile.TemporaryDirectory(prefix="window-bench-") as t:
        for n in (int(s) for s in a.sizes.split(",")):
            print(f"== {n} entries", file=sys.stderr, flush=True)
            results.append(measure_size(str(program), build, Path(t), n, a.runs))
            print(json.dumps(results[-1]), file=sys.stderr, flush=True)
    text = report(results, a.runs)
    print(text)
    if a.out:
        Path(a.out).write_text(text)


if __name__ == "__main__":
    main()
