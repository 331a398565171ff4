#!/usr/bin/env python3
"""Drives quillmar-cmd through its command lines: replies in order, failures, settings.json in
the data folder, the libraries loaded only when a command first needs them, and, once the vault
bodies are there, a vault journey that keepassxc-cli reads."""
import base64
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import zlib

BINARY = sys.argv[1]
SKIP = 77
failures = []


def run(data_dir, lines):
    text = "".join((l if isinstance(l, str) else json.dumps(l)) + "\n" for l in lines)
    out = subprocess.run([BINARY, "--data-dir", data_dir], input=text.encode(), capture_output=True, timeout=300)
    if out.returncode != 0:
        failures.append(f"exit code {out.returncode}: {out.stderr.decode()}")
    # Lines end at line feeds only: a reply may hold U+2028 or other line separators of Unicode.
    return [json.loads(l) for l in out.stdout.decode().split("\n")[:-1]]


def check(cond, what):
    if not cond:
        failures.append(what)


def cmd(command, **args):
    return {"cmd": command, "args": args}


def basics(tmp):
    data = os.path.join(tmp, "data")
    replies = run(data, [
        cmd("core_version"),
        cmd("vault_Status"),
        "not json",
        cmd("recent_forget"),
        cmd("settings_set", settings={"autoLockMinutes": 999, "clipboardClearSeconds": 1, "groupSort": "manual",
                                      "quickUnlock": False, "recent": [{"path": "/x"}]}),
        cmd("vault_open", path="/nonexistent/v.kdbx", keyFile=5),
        cmd("vault_status"),
        cmd("set_language", lang="pt-PT"),
        cmd("vault_quick_unlock"),
        cmd("set_language", lang="en"),
        cmd("vault\u2028status\u0085"),
    ])
    check(len(replies) == 11, f"one line per command: {replies}")
    check(replies[0] == {"ok": "0.2.0"}, f"core_version: {replies[0]}")
    check(replies[1] == {"err": "Command vault_Status not found"}, f"unknown: {replies[1]}")
    check("err" in replies[2], f"bad line: {replies[2]}")
    check(replies[3] == {"err": "invalid args `path` for command `recent_forget`: command recent_forget missing "
                                "required key path"}, f"missing: {replies[3]}")
    check(replies[4] == {"ok": {"autoLockMinutes": 240, "clipboardClearSeconds": 5, "groupSort": "manual",
                                "quickUnlock": False, "recent": []}}, f"settings_set: {replies[4]}")
    check(replies[5] == {"err": "invalid args `keyFile` for command `vault_open`: invalid type: integer `5`, "
                                "expected a string"}, f"async argument: {replies[5]}")
    check(replies[6] == {"ok": {"unlocked": False, "path": None, "info": None, "unsaved": False}}, f"{replies[6]}")
    check(replies[8] == {"err": "escreve a password mestra para desbloquear"}, f"language: {replies[8]}")
    check(replies[10] == {"err": "Command vault\u2028status\u0085 not found"}, f"separators: {replies[10]}")

    # Replies that cannot be written: the runner stops and says so in its exit status.
    with open("/dev/full", "w") as full:
        out = subprocess.run([BINARY, "--data-dir", data], input=b'{"cmd":"core_version"}\n' * 3, stdout=full,
                             stderr=subprocess.PIPE, timeout=60)
    check(out.returncode == 1 and b"could not be written" in out.stderr,
          f"writing to a full device: {out.returncode} {out.stderr!r}")

    settings = os.path.join(data, "settings.json")
    check(stat.S_IMODE(os.stat(settings).st_mode) == 0o600, "settings.json is private")
    check(stat.S_IMODE(os.stat(data).st_mode) == 0o700, "the data folder is private")
    with open(settings) as f:
        text = f.read()
    check(text.startswith('{\n  "autoLockMinutes": 240,\n'), f"pretty settings: {text!r}")

    # A damaged file gives the defaults and is left as it is.
    with open(settings, "w") as f:
        f.write('{"autoLockMinutes": 1.5')
    replies = run(data, [cmd("settings_get")])
    check(replies == [{"ok": {"autoLockMinutes": 5, "clipboardClearSeconds": 30, "groupSort": "name",
                              "quickUnlock": True, "recent": []}}], f"damaged settings: {replies}")


def png_1x1():
    def chunk(kind, body):
        return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", bytes([0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0])) +
            chunk(b"IDAT", zlib.compress(b"\x00\xff")) + chunk(b"IEND", b""))


# Libraries that the runner loads when a command first needs them, by the start of their names
# (Botan, the format's libraries, fmt and the C++ runtime are linked into the runner itself; a
# C++ library it loads brings the shared runtime along).
WATCHED = ("libbotan-2", "libicuuc", "libglib-2.0", "libZXing", "libstb", "libcurl", "libpsl", "libstdc++", "libfmt")


def libraries_on_demand(tmp):
    """Each command in turn, with the watched libraries loaded once it is answered."""
    steps = [
        (cmd("core_version"), set()),
        (cmd("vault_status"), set()),
        # ASCII text needs no ICU.
        (cmd("set_language", lang="en-US"), set()),
        (cmd("local_vaults"), {"libglib-2.0"}),
        (cmd("qr_decode", data=base64.b64encode(png_1x1()).decode()),
         {"libglib-2.0", "libZXing", "libstb", "libstdc++"}),
    ]
    # A code read through the loaded C++ library, whose results cross into the runner's runtime.
    secret = "otpauth://totp/A:alice?secret=JBSWY3DPEHPK3PXP&issuer=A"
    code = os.path.join(tmp, "code.png")
    if shutil.which("qrencode") and subprocess.run(["qrencode", "-s", "6", "-o", code, secret]).returncode == 0:
        with open(code, "rb") as f:
            steps.append((cmd("qr_decode", data=base64.b64encode(f.read()).decode()), steps[-1][1], [secret]))
    home = os.path.join(tmp, "home")
    os.makedirs(home)
    proc = subprocess.Popen([BINARY, "--data-dir", os.path.join(tmp, "lazy-data")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True, env=dict(os.environ, HOME=home))
    try:
        for request, expected, *answer in steps:
            proc.stdin.write(json.dumps(request) + "\n")
            proc.stdin.flush()
            reply = json.loads(proc.stdout.readline())
            check(not answer or reply == {"ok": answer[0]}, f"{request['cmd']}: {reply}")
            with open(f"/proc/{proc.pid}/maps") as f:
                names = {os.path.basename(line.split()[-1]) for line in f if "/" in line}
            loaded = {w for w in WATCHED if any(n.startswith(w + ".so") or n.startswith(w + "-") for n in names)}
            check(loaded == expected, f"libraries after {request['cmd']} ({reply}): {sorted(loaded)}")
    finally:
        proc.stdin.close()
        proc.wait(timeout=60)


def journey(tmp):
    data = os.path.join(tmp, "journey-data")
    vault = os.path.join(tmp, "Journey.kdbx")
    password = "correct horse battery"
    created = run(data, [cmd("vault_create", path=vault, name="Journey", password=password, keyFile=None),
                         cmd("groups")])
    if created and created[0].get("err", "").endswith("not available yet"):
        return SKIP
    check("ok" in created[0] and created[0]["ok"]["unlocked"], f"vault_create: {created}")
    if "ok" not in created[1]:
        failures.append(f"groups: {created[1]}")
        return 1
    root = created[1]["ok"]["id"]
    entry = {"title": "Mail", "username": "me@example.org", "password": "s3cret!", "url": "https://mail.example.org",
             "notes": "first note", "tags": ["work"], "otp": None, "customFields": []}
    replies = run(data, [
        cmd("vault_open", path=vault, password=password),
        cmd("entry_save", id=None, group=root, input=entry),
    ])
    check("ok" in replies[0], f"vault_open: {replies[0]}")
    check("ok" in replies[1], f"entry_save: {replies[1]}")
    entry_id = replies[1].get("ok")
    replies = run(data, [
        cmd("vault_open", path=vault, password=password),
        cmd("entry_get", id=entry_id),
        cmd("vault_lock"),
        cmd("vault_status"),
        cmd("entry_get", id=entry_id),
        cmd("vault_open", path=vault, password="wrong password"),
        cmd("vault_open", path=vault, password=password),
        cmd("entry_get", id=entry_id),
    ])
    reading = not replies[1].get("err", "").endswith("not available yet")
    if reading:
        detail = replies[1].get("ok", {})
        check(detail.get("summary", {}).get("title") == "Mail", f"entry_get: {replies[1]}")
        check(detail.get("summary", {}).get("username") == "me@example.org", f"entry_get: {replies[1]}")
        check(replies[7].get("ok", {}).get("notes") == "first note", f"after reopening: {replies[7]}")
        check(replies[4] == {"err": "the vault is locked"}, f"entry_get while locked: {replies[4]}")
    check(replies[2] == {"ok": None}, f"vault_lock: {replies[2]}")
    check(replies[3]["ok"]["unlocked"] is False, f"status after lock: {replies[3]}")
    check(replies[5] == {"err": "wrong master password or key file"}, f"wrong password: {replies[5]}")
    check(replies[6].get("ok", {}).get("info", {}).get("entries") == 1, f"reopened: {replies[6]}")

    peer = shutil.which("keepassxc-cli")
    if peer is None:
        failures.append("keepassxc-cli is not installed")
        return 1
    listed = subprocess.run([peer, "ls", "-q", vault], input=(password + "\n").encode(), capture_output=True)
    check(listed.returncode == 0 and "Mail" in listed.stdout.decode().split(),
          f"keepassxc-cli ls: {listed.stdout.decode()} {listed.stderr.decode()}")
    shown = subprocess.run([peer, "show", "-q", "-a", "UserName", vault, "Mail"], input=(password + "\n").encode(),
                           capture_output=True)
    check(shown.stdout.decode().strip() == "me@example.org", f"keepassxc-cli show: {shown.stdout.decode()}")
    return 0 if reading else SKIP


def main():
    tmp = tempfile.mkdtemp(prefix="quillmar-cmd-")
    try:
        basics(tmp)
        libraries_on_demand(tmp)
        journey_result = journey(tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        return 1
    if journey_result == SKIP:
        print("the vault journey ran without reading the entry back: entry_get is not available yet")
        return SKIP
    return 0


sys.exit(main())
