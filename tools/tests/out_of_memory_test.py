#!/usr/bin/python3
"""Running out of memory while opening or saving: quillmar-cmd answers that the computer ran out
of memory, in both languages, never "damaged" or a library's text, and the file stays as it was.

    out_of_memory_test.py QUILLMAR_CMD KDBX_TOOL

The address-space limit is set on the running process (prlimit), at what it already holds plus a
margin, so that it does not depend on what starting the process took. The margin (48 MiB) leaves
room for the answer (the runner's heap grows 32 MiB at a time) and is far below what the
operations need (96 MiB of content to inflate, several times that to write it), and with one
malloc arena (MALLOC_ARENA_MAX=1) no thread takes address space of its own: wherever an
allocation fails, the answer must be the same. Exit 0 when every check passed, 1 otherwise."""
import hashlib
import json
import os
import resource
import subprocess
import sys
import tempfile

PASSWORD = "out of memory"
MARGIN = 48 << 20
MESSAGES = {"en-US": "the computer ran out of memory", "pt-PT": "o computador ficou sem memória"}
failures = []


def check(ok, what):
    print(f"{'ok  ' if ok else 'FAIL'} {what}", flush=True)
    if not ok:
        failures.append(what)


class Runner:
    def __init__(self, binary, data):
        env = dict(os.environ, MALLOC_ARENA_MAX="1")
        self.proc = subprocess.Popen([binary, "--data-dir", data], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, encoding="utf-8", env=env)

    def call(self, command, **args):
        self.proc.stdin.write(json.dumps({"cmd": command, "args": args}) + "\n")
        self.proc.stdin.flush()
        while True:
            line = self.proc.stdout.readline()
            if not line:
                return None
            reply = json.loads(line)
            if "event" not in reply:
                return reply

    def limit(self, margin):
        """The address space the process holds now plus `margin`; None lifts the limit again."""
        _, hard = resource.prlimit(self.proc.pid, resource.RLIMIT_AS)
        if margin is None:
            resource.prlimit(self.proc.pid, resource.RLIMIT_AS, (hard, hard))
            return
        with open(f"/proc/{self.proc.pid}/status") as f:
            size = next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmSize:"))
        resource.prlimit(self.proc.pid, resource.RLIMIT_AS, (size + margin, hard))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def write_vault(tool, folder, name, plan):
    plan_path = os.path.join(folder, f"{name}.json")
    with open(plan_path, "w") as f:
        json.dump(plan, f)
    path = os.path.join(folder, f"{name}.kdbx")
    subprocess.run([tool, "write", plan_path, path, "--cipher", "chacha20", "--kdf", "aeskdf", "--rounds", "1000",
                    "--password", PASSWORD], check=True)
    os.remove(plan_path)
    return path


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def leftovers(folder, path):
    base = os.path.basename(path)
    return [n for n in os.listdir(folder) if n.startswith(f".{base}.") and n.endswith(".tmp")]


def entry(title, i=0):
    return {"title": title, "username": f"user{i}", "password": f"pw-{i}", "url": "", "notes": "", "tags": [],
            "otp": None, "customFields": []}


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary, tool = sys.argv[1:3]
    with tempfile.TemporaryDirectory(prefix="quillmar-memory-") as folder:
        data = os.path.join(folder, "data")
        # 96 MiB of attachment that compresses to almost nothing: the file is small, its content is not.
        big = write_vault(tool, folder, "big", {"name": "Big", "root": {"name": "Big", "entries": [
            {"strings": {"Title": "Scan"}, "attachments": {"scan.txt": {"text": "x" * (96 << 20)}}}], "groups": []}})
        for lang, message in MESSAGES.items():
            r = Runner(binary, data)
            r.call("set_language", lang=lang)
            # The command table is set up with the first command that needs it: before the limit.
            r.call("vault_status")
            before = digest(big)
            r.limit(MARGIN)
            got = r.call("vault_open", path=big, password=PASSWORD)
            r.limit(None)
            check(got == {"err": message}, f"[{lang}] opening a vault whose content is beyond the memory left: {got}")
            check(digest(big) == before, f"[{lang}] the file that could not be opened is as it was")
            got = r.call("vault_open", path=big, password=PASSWORD)
            check(got is not None and "ok" in got, f"[{lang}] with memory again it opens: {str(got)[:200]}")

            root = r.call("groups")["ok"]["id"]
            before = digest(big)
            r.limit(MARGIN)
            saved = r.call("entry_save", id=None, group=root, input=entry("Added while short of memory"))
            r.limit(None)
            check(saved == {"err": message}, f"[{lang}] saving with too little memory left: {saved}")
            check(digest(big) == before and not leftovers(folder, big),
                  f"[{lang}] the file that could not be saved is as it was, with nothing left beside it")
            status = r.call("vault_status")
            check(status["ok"]["unsaved"] is True, f"[{lang}] the change is kept, unsaved: {status}")
            check("ok" in (r.call("vault_save") or {}), f"[{lang}] with memory again the change is saved")
            titles = json.loads(subprocess.run([tool, "dump", big, "--password", PASSWORD], check=True,
                                               capture_output=True).stdout)["root"]["entries"]
            check(any(e["strings"].get("Title") == "Added while short of memory" for e in titles),
                  f"[{lang}] the file holds the change")
            r.close()
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} of the checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
