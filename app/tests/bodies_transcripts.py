#!/usr/bin/python3
"""Transcripts of the vault-changing commands through quillmar-cmd against real files, with
keepassxc-cli and pykeepass as peers that edit and read the same files.

usage: bodies_transcripts.py QUILLMAR_CMD CASE   (exit 0 pass, 1 fail, 77 skip)"""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

BINARY = sys.argv[1]
PASSWORD = "correct horse battery"
SKIP = 77


class Failed(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failed(what)


class Runner:
    """One quillmar-cmd process; every command waits for its own reply line."""

    def __init__(self, data_dir):
        self.proc = subprocess.Popen([BINARY, "--data-dir", data_dir], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, encoding="utf-8")

    def call(self, command, **args):
        self.proc.stdin.write(json.dumps({"cmd": command, "args": args}) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        check(line, f"no reply to {command}")
        return json.loads(line)

    def ok(self, command, **args):
        r = self.call(command, **args)
        check("ok" in r, f"{command} {args}: {r}")
        return r["ok"]

    def err(self, command, **args):
        r = self.call(command, **args)
        check("err" in r, f"{command} {args} should fail: {r}")
        return r["err"]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def entry(title, **fields):
    base = {"title": title, "username": "", "password": "", "url": "", "notes": "", "tags": [], "otp": None,
            "customFields": []}
    base.update(fields)
    return base


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def keepassxc(*args, password=PASSWORD):
    return subprocess.run(["keepassxc-cli", *args], input=password + "\n", capture_output=True, text=True,
                          timeout=120)


def titles(path):
    """The entry titles that keepassxc-cli finds anywhere in the vault."""
    listed = keepassxc("ls", "-R", "-f", path)
    check(listed.returncode == 0, f"keepassxc-cli ls {path}: {listed.stderr}")
    return {line.rsplit("/", 1)[-1] for line in listed.stdout.splitlines() if line and not line.endswith("/")}


def open_vault(tmp, name="v.kdbx"):
    r = Runner(os.path.join(tmp, "data"))
    path = os.path.join(tmp, name)
    r.ok("vault_create", path=path, name="Test", password=PASSWORD)
    root = r.ok("groups")["id"]
    return r, path, root


def case_entries(tmp):
    r, path, root = open_vault(tmp)
    work = r.ok("group_add", parent=root, name="Work")
    sub = r.ok("group_add", parent=work, name="Sub")
    fields = [{"key": "PIN", "value": "1234", "protected": True}, {"key": "password", "value": "custom", "protected": False},
              {"key": "Branch", "value": "north", "protected": False},
              {"key": "recovery:0", "value": "not a code", "protected": True}]
    e = r.ok("entry_save", id=None, group=work, input=entry(
        " Bank ", username="me", password="s3cret-pass", url=" https://bank.example ", notes="n",
        tags=[" money ", "", "  "], otp="  ", customFields=fields))
    r.ok("entry_save", id=None, group=sub, input=entry("Deeper"))
    check([x["title"] for x in r.ok("entries", group=work)] == ["Bank"], "a group lists its own entries only")
    check(sorted(x["title"] for x in r.ok("entries")) == ["Bank", "Deeper"], "the vault lists every entry")
    check(r.err("entries", group="nope") == "invalid identifier", "a malformed group")
    for blank in ["", " \t", "\u3000\u00a0"]:
        check(r.err("entries", query=blank, group="nope") == "invalid identifier",
              f"a blank query {blank!r} is no query: the group is read")

    edit = r.ok("entry_for_edit", id=e)
    check(list(edit) == ["title", "username", "password", "url", "notes", "tags", "otp", "customFields"],
          f"edit keys: {list(edit)}")
    check((edit["title"], edit["password"], edit["url"], edit["tags"], edit["otp"]) ==
          ("Bank", "s3cret-pass", "https://bank.example", ["money"], None), f"edit form: {edit}")
    check({"key": "PIN", "value": "1234", "protected": True} in edit["customFields"], "protected value in clear")

    reveals = [("username", "me"), ("password", "s3cret-pass"), ("url", "https://bank.example"), ("notes", "n"),
               ("PIN", "1234"), ("Branch", "north")]
    for field, value in reveals:
        check(r.ok("entry_reveal", id=e, field=field) == value, f"reveal {field}")
    check(r.err("entry_reveal", id=e, field="Password") == 'field "Password" does not exist', "case counts")
    # The entry's own names win; "custom:" reaches a custom field keyed like one of them.
    check(r.err("entry_reveal", id=e, field="recovery:0") == "the entry has no recovery codes", "own name wins")
    for field, value in [("custom:password", "custom"), ("custom:recovery:0", "not a code"), ("custom:PIN", "1234")]:
        check(r.ok("entry_reveal", id=e, field=field) == value, f"reveal {field}")
    check(r.err("entry_reveal", id=e, field="custom:url") == 'field "url" does not exist', "no custom url")

    # An edit keeps the former state as a version; restoring brings it back.
    edit["title"] = "Bank 2"
    edit["password"] = "other-pass"
    check(r.ok("entry_save", id=e, group=work, input=edit) == e, "same identifier")
    history = r.ok("entry_history", id=e)
    check([h["title"] for h in history] == ["Bank"] and "password" not in history[0], f"history: {history}")
    r.ok("entry_restore", id=e, index=0)
    check(r.ok("entry_reveal", id=e, field="password") == "s3cret-pass", "restored")
    check(len(r.ok("entry_history", id=e)) == 2, "the restore kept a version too")
    check(r.err("entry_restore", id=e, index=7) != "", "no such version")

    # Saving with another group moves the entry, out of the bin too.
    check(r.ok("entry_delete", id=e) == "recycled", "recycled")
    r.ok("entry_save", id=e, group=sub, input=r.ok("entry_for_edit", id=e))
    got = r.ok("entry_get", id=e)["summary"]
    check(got["groupId"] == sub and got["inRecycleBin"] is False and got["groupPath"] == ["Work", "Sub"],
          f"moved out of the bin: {got}")
    r.ok("entry_move", id=e, group=root)
    check(r.ok("entry_get", id=e)["summary"]["groupPath"] == [], "moved to the root")
    check(r.err("entry_move", id=e, group="0123abcd-0000-4000-8000-00000000beef") != "", "unknown group")

    health = r.ok("health")
    check(list(health) == ["total", "weak", "reused", "old", "expired", "empty", "score", "items"],
          f"health keys: {list(health)}")
    check(health["total"] == 2 and health["empty"] == 1, f"health: {health}")
    empty = [i for i in health["items"] if "empty" in i["issues"]][0]
    check(empty["entry"]["title"] == "Deeper" and isinstance(empty["bits"], float), f"health item: {empty}")
    r.close()
    check({"Bank", "Deeper"} <= titles(path), "keepassxc-cli reads the entries")


def case_merge_outside_edit(tmp):
    r, path, root = open_vault(tmp)
    r.ok("entry_save", id=None, group=root, input=entry("Ours first"))
    before_outside = digest(path)

    # keepassxc-cli adds an entry to the same file while it is open here.
    added = keepassxc("add", "-q", "-u", "peer", path, "From keepassxc")
    check(added.returncode == 0, f"keepassxc-cli add: {added.stderr}")
    check(digest(path) != before_outside, "the peer wrote the file")
    outside = digest(path)
    report = r.ok("vault_save")
    check(report is not None and report["merged"] is True and report["created"] >= 1,
          f"the save reports the merge: {report}")
    check(digest(path + ".bak") == outside, ".bak holds the file as the peer left it")
    check(not [n for n in os.listdir(tmp) if n.endswith(".tmp")], f"temporary file left: {os.listdir(tmp)}")
    check({"Ours first", "From keepassxc"} <= titles(path), f"both edits: {titles(path)}")

    # pykeepass edits the file, then a change here saves over it: both survive.
    from pykeepass import PyKeePass
    kp = PyKeePass(path, password=PASSWORD)
    kp.add_entry(kp.root_group, "From pykeepass", "py", "pw")
    kp.save()
    r.ok("entry_save", id=None, group=root, input=entry("Ours second"))
    check(r.ok("vault_status")["unsaved"] is False, "saved")
    check({"Ours first", "Ours second", "From keepassxc", "From pykeepass"} <= titles(path),
          f"every edit: {titles(path)}")
    # Nothing changed elsewhere: the next save merges nothing.
    check(r.ok("vault_save") is None, "no merge without an outside change")
    r.close()


def case_kdbx31_upgrade(tmp):
    path = os.path.join(tmp, "old.kdbx")
    made = subprocess.run(["keepassxc-cli", "db-create", "-q", "-p", path], input=f"{PASSWORD}\n{PASSWORD}\n",
                          capture_output=True, text=True, timeout=120)
    check(made.returncode == 0, f"keepassxc-cli db-create: {made.stderr}")
    added = keepassxc("add", "-q", "-u", "old", path, "Old entry")
    check(added.returncode == 0, f"keepassxc-cli add: {added.stderr}")
    with open(path, "rb") as f:
        check(f.read(12)[8:12] == b"\x01\x00\x03\x00", "keepassxc-cli wrote KDBX 3.1")

    r = Runner(os.path.join(tmp, "data"))
    info = r.ok("vault_open", path=path, password=PASSWORD)["info"]
    check((info["format"], info["savesAs"], info["formatChangesOnSave"]) == ("KDBX 3.1", "KDBX 4.1", True),
          f"3.1 is reported: {info}")
    root = r.ok("groups")["id"]
    r.ok("entry_save", id=None, group=root, input=entry("New entry"))
    with open(path, "rb") as f:
        check(f.read(12)[8:12] == b"\x01\x00\x04\x00", "saved as KDBX 4.1")
    check({"Old entry", "New entry"} <= titles(path), f"keepassxc-cli reads the 4.1 file: {titles(path)}")
    shown = keepassxc("db-info", path)
    check("AES" in shown.stdout and "rounds" in shown.stdout, f"the KDF is kept until strengthened: {shown.stdout}")

    status = r.ok("vault_strengthen_kdf")
    check(status["info"]["kdfWeak"] is False and status["unsaved"] is False, f"strengthened: {status}")
    shown = keepassxc("db-info", path)
    check(shown.returncode == 0 and "KDF: Argon2id (3 rounds, 65536 KB)" in shown.stdout,
          f"keepassxc-cli db-info: {shown.stdout}")
    r.close()


def case_recycle_and_groups(tmp):
    r, path, root = open_vault(tmp)
    e = r.ok("entry_save", id=None, group=root, input=entry("Doomed"))
    check(r.ok("entry_delete", id=e) == "recycled", "first deletion recycles")
    tree = r.ok("groups")
    bins = [g for g in tree["children"] if g["isRecycleBin"]]
    check(len(bins) == 1 and bins[0]["entryCount"] == 1, f"the bin holds it: {tree}")
    bin_id = bins[0]["id"]
    check(r.ok("entries") == [], "listing leaves the bin out")
    check([x["title"] for x in r.ok("entries", group=bin_id)] == ["Doomed"], "the bin lists it")
    r.ok("entry_save", id=None, group=root, input=entry("Kept"))
    check([x["title"] for x in r.ok("entries", query=" kept ", group="not an id")] == ["Kept"],
          "a search ignores the group")
    check(len(r.ok("entries", query="   ", group=bin_id)) == 1, "a blank query lists the group")
    check(r.ok("entry_delete", id=e) == "deleted", "deleting in the bin removes for good")
    check(r.ok("entries", group=bin_id) == [], "gone from the bin")

    # Groups: names sorted, deletion through the bin, emptying.
    ids = {n: r.ok("group_add", parent=root, name=n) for n in ["beta", " Alpha ", "alpha"]}
    names = [g["name"] for g in r.ok("groups")["children"] if not g["isRecycleBin"]]
    check(names == ["Alpha", "alpha", "beta"], f"name order: {names}")
    inner = r.ok("group_add", parent=ids["beta"], name="inner")
    r.ok("entry_save", id=None, group=inner, input=entry("In inner"))
    check(r.ok("group_delete", id=ids["beta"]) == "recycled", "a group goes to the bin")
    check(r.ok("group_delete", id=inner) == "deleted", "a group inside the bin goes for good")
    check(r.ok("recycle_empty") == 0, "the bin holds no entries now")
    check(r.err("group_delete", id=root) != "", "the root is refused")

    # Placing a group among its siblings switches the order to manual, after the name order was
    # stored at every level: a level below keeps the order it was shown in.
    for n in ["zeta", "eta"]:
        r.ok("group_add", parent=ids["alpha"], name=n)
    order = [ids["alpha"], ids[" Alpha "]]
    check(r.ok("settings_get")["groupSort"] == "name", "starts by name")
    check(r.ok("group_place", id=ids["alpha"], parent=root, order=order) == "manual", "placement answers manual")
    check(r.ok("settings_get")["groupSort"] == "manual", "the setting changed")
    with open(os.path.join(tmp, "data", "settings.json")) as f:
        check(json.load(f)["groupSort"] == "manual", "settings.json holds it")
    names = [g["name"] for g in r.ok("groups")["children"] if not g["isRecycleBin"]]
    check(names[:2] == ["alpha", "Alpha"], f"manual order shown as placed: {names}")
    below = [g for g in r.ok("groups")["children"] if g["id"] == ids["alpha"]][0]["children"]
    check([g["name"] for g in below] == ["eta", "zeta"], f"the level below in name order: {below}")
    # An empty order only moves the group.
    check(r.ok("group_place", id=ids["alpha"], parent=ids[" Alpha "], order=[]) == "manual", "move only")
    alpha = [g for g in r.ok("groups")["children"] if g["id"] == ids[" Alpha "]][0]
    check([g["id"] for g in alpha["children"]] == [ids["alpha"]], f"moved under Alpha: {alpha}")
    check(r.err("group_place", id=ids["alpha"], parent=root, order=[ids["alpha"], "x"]) == "invalid identifier",
          "a malformed order changes nothing")
    r.close()
    check({"In inner"} & titles(path) == set(), "keepassxc-cli sees the removal")


def case_attachments(tmp):
    r, path, root = open_vault(tmp)
    e = r.ok("entry_save", id=None, group=root, input=entry("Files"))
    files = os.path.join(tmp, "files")
    os.mkdir(files)

    def make(name, size=5):
        p = os.path.join(files, name)
        with open(p, "wb") as f:
            f.write(b"x" * size)
        return p

    expected = [("report.pdf", "report.pdf"), ("report.pdf", "report (2).pdf"), ("report.pdf", "report (3).pdf"),
                ("Report.pdf", "Report.pdf"), ("notes", "notes"), ("notes", "notes (2)"),
                ("archive.tar.gz", "archive.tar.gz"), ("archive.tar.gz", "archive.tar (2).gz"),
                (".env", ".env"), (".env", " (2).env")]
    for name, stored in expected:
        check(r.ok("attachment_add", id=e, path=make(name)) == stored, f"{name} attached as {stored}")

    limit = 64 * 1024 * 1024
    check(r.ok("attachment_add", id=e, path=make("big.bin", limit)) == "big.bin", "exactly 64 MiB is accepted")
    before = digest(path)
    check(r.err("attachment_add", id=e, path=make("huge.bin", limit + 1)) ==
          "the attachment is too large (maximum 64 MB)", "one byte more is refused")
    check(r.err("attachment_add", id=e, path=files) == "not a regular file", "a folder is refused")
    os.mkfifo(os.path.join(tmp, "pipe"))
    check(r.err("attachment_add", id=e, path=os.path.join(tmp, "pipe")) == "not a regular file",
          "a named pipe is refused without blocking")
    check(digest(path) == before, "the refusals leave the file")

    names = sorted(a["name"] for a in r.ok("entry_get", id=e)["attachments"])
    check(names == sorted([s for _, s in expected] + ["big.bin"]), f"stored names: {names}")
    out = os.path.join(tmp, "out.pdf")
    check(r.ok("attachment_export", id=e, name="report (2).pdf", path=out) is None, "export")
    with open(out, "rb") as f:
        check(f.read() == b"xxxxx", "exported bytes")
    check(os.stat(out).st_mode & 0o777 == 0o600, "the exported file is private")
    os.chmod(out, 0o644)
    check(r.ok("attachment_export", id=e, name="notes", path=out) is None, "export over an existing file")
    check(os.stat(out).st_mode & 0o777 == 0o600, "a replaced file is private too")
    check(r.err("attachment_export", id=e, name="nope", path=out) == "invalid operation: attachment not found",
          "unknown attachment")
    check("No such file" in r.err("attachment_export", id=e, name="notes", path=os.path.join(tmp, "no", "x")),
          "missing folder")
    r.ok("attachment_remove", id=e, name="big.bin")
    check(r.err("attachment_remove", id=e, name="big.bin") == "invalid operation: attachment not found",
          "removed once")
    r.ok("vault_lock")
    check(r.err("attachment_add", id=e, path=make("late")) == "the vault is locked", "locked after reading")
    r.close()

    from pykeepass import PyKeePass
    kp = PyKeePass(path, password=PASSWORD)
    got = kp.find_entries(title="Files", first=True)
    check(sorted(a.filename for a in got.attachments) == sorted(s for _, s in expected), "pykeepass reads them")


def case_recovery_codes(tmp):
    r, path, root = open_vault(tmp)
    field = {"key": "Códigos de recuperação", "value": "AAA\r\n\n✓ BBB\nCCC\n", "protected": True}
    e = r.ok("entry_save", id=None, group=root, input=entry("Codes", customFields=[field]))
    cases = [("recovery:0", "AAA"), ("recovery:1", "BBB"), ("recovery:+2", "CCC"), ("recovery:002", "CCC")]
    for name, value in cases:
        check(r.ok("entry_reveal", id=e, field=name) == value, f"{name} gives {value}")
    for name in ["recovery:3", "recovery:-1", "recovery:", "recovery:+", "recovery:1x",
                 "recovery:99999999999999999999"]:
        check(r.err("entry_reveal", id=e, field=name) == "invalid code", f"{name} is invalid")

    def value():
        fields = r.ok("entry_for_edit", id=e)["customFields"]
        return [f["value"] for f in fields if f["key"] == "Códigos de recuperação"][0]

    r.ok("recovery_mark", id=e, index=2, used=True)
    check(value() == "AAA\n\n✓ BBB\n✓ CCC", f"marked used: {value()!r}")
    r.ok("recovery_mark", id=e, index=2, used=True)
    check(value() == "AAA\n\n✓ BBB\n✓ CCC", "one mark only")
    r.ok("recovery_mark", id=e, index=1, used=False)
    check(value() == "AAA\n\nBBB\n✓ CCC", f"marked unused: {value()!r}")
    history = r.ok("entry_get", id=e)["historyCount"]
    check(r.err("recovery_mark", id=e, index=4, used=True) == "invalid code", "no code 4")
    check(r.ok("entry_get", id=e)["historyCount"] == history, "a refused mark keeps the history")
    plain = r.ok("entry_save", id=None, group=root, input=entry("Plain"))
    check(r.err("recovery_mark", id=plain, index=0, used=True) == "the entry has no recovery codes", "no field")
    check(r.err("entry_reveal", id=plain, field="recovery:0") == "the entry has no recovery codes", "no field")
    r.close()


def protobuf_varint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out


def protobuf_field(number, value):
    if isinstance(value, int):
        return protobuf_varint(number << 3) + protobuf_varint(value)
    if isinstance(value, str):
        value = value.encode()
    return protobuf_varint(number << 3 | 2) + protobuf_varint(len(value)) + value


def migration_url(accounts, batch_index=0, batch_size=1, kind=2):
    """An authenticator export of (secret, name, issuer) accounts; kind 1 is HOTP, 2 TOTP."""
    payload = b""
    for secret, name, issuer in accounts:
        params = (protobuf_field(1, secret) + protobuf_field(2, name) + protobuf_field(3, issuer) +
                  protobuf_field(4, 1) + protobuf_field(5, 1) + protobuf_field(6, kind))
        payload += protobuf_field(1, params)
    payload += protobuf_field(2, 1) + protobuf_field(3, batch_size) + protobuf_field(4, batch_index) + \
        protobuf_field(5, 7)
    return "otpauth-migration://offline?data=" + urllib.parse.quote(base64.b64encode(payload).decode())


def case_otp_import(tmp):
    r, path, root = open_vault(tmp)
    github = r.ok("entry_save", id=None, group=root,
                  input=entry("GitHub", username="me@example.org", url="https://github.com/login"))
    url = migration_url([(b"12345678901234567890", "me@example.org", "GitHub"),
                         (b"abcdefghijabcdefghij", "ana", "Example")], batch_index=1, batch_size=3)
    scan = r.ok("otp_scan", text=url)
    check(scan["added"] == 2 and scan["batch"] == [2, 3], f"two accounts, part 2 of 3: {scan}")
    items = scan["items"]
    check([i["issuer"] for i in items] == ["GitHub", "Example"], f"items: {items}")
    check(items[0]["suggested"] == github, f"GitHub is suggested: {items[0]}")
    again = r.ok("otp_scan", text=url)
    check(again["added"] == 0 and again["items"] == items, "a repeated scan adds nothing")
    single = r.ok("otp_scan", text="otpauth://totp/Shop:bob?secret=JBSWY3DPEHPK3PXP&issuer=Shop")
    check(single["added"] == 1 and single["batch"] is None, f"a single URI: {single}")
    check(len(r.ok("otp_pending")) == 3, "three pending")

    # A bad target fails after the choices before it were applied; the list is kept.
    check(r.err("otp_apply", choices=[{"key": 1, "target": "new"}, {"key": 2, "target": "New"}]) ==
          "invalid identifier", "New is read as an identifier")
    check(len(r.ok("otp_pending")) == 3, "the pending list is kept")
    check(r.ok("vault_status")["unsaved"] is True, "the applied choice is unsaved")
    report = r.ok("otp_apply", choices=[{"key": 0, "target": github}, {"key": 2, "target": "new"},
                                        {"key": 1, "target": "skip"}, {"key": 9, "target": "new"}])
    check(report == {"linked": 1, "created": 1, "skipped": 1}, f"apply report: {report}")
    check(r.ok("otp_pending") == [], "applied items leave the list")
    check(r.ok("vault_status")["unsaved"] is False, "saved")
    code = r.ok("entry_totp", id=github)
    check(code is not None and len(code["code"]) == 6 and code["period"] == 30, f"GitHub has a code: {code}")
    check(len(r.ok("entry_reveal", id=github, field="totp")) == 6, "reveal answers a code")
    new_entries = [e for e in r.ok("entries") if e["hasTotp"] and e["id"] != github]
    check(len(new_entries) == 2 and len({e["groupId"] for e in new_entries}) == 1,
          f"the two new entries share the authenticator group: {new_entries}")
    plain = r.ok("entry_save", id=None, group=root, input=entry("Plain"))
    check(r.ok("entry_totp", id=plain) is None, "no secret: null")
    check(r.err("entry_reveal", id=plain, field="totp") == "the entry has no 2FA", "no secret: message")

    # A counter-based account cannot be used: chosen as "new", it is skipped and makes nothing.
    hotp = r.ok("otp_scan", text=migration_url([(b"countercountercounte", "cnt", "Counter")], kind=1))
    check([i["supported"] for i in hotp["items"]] == [False], f"HOTP is unsupported: {hotp}")
    before = len(r.ok("entries"))
    report = r.ok("otp_apply", choices=[{"key": 0, "target": "new"}])
    check(report == {"linked": 0, "created": 0, "skipped": 1}, f"unsupported and new: {report}")
    check(len(r.ok("entries")) == before, "no entry for an unsupported account")
    r.close()

    from pykeepass import PyKeePass
    kp = PyKeePass(path, password=PASSWORD)
    otp = kp.find_entries(title="GitHub", first=True).otp
    check(otp and "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ" in otp, f"the secret is in the file: {otp}")


def case_qr_file(tmp):
    if not shutil.which("qrencode"):
        raise Skipped()
    uri = "otpauth://totp/Shop:bob?secret=JBSWY3DPEHPK3PXP&issuer=Shop"
    png = os.path.join(tmp, "code.png")
    subprocess.run(["qrencode", "-o", png, "-s", "6", uri], check=True)
    r, path, root = open_vault(tmp)
    texts = r.ok("qr_decode_file", path=png)
    check(texts == [uri], f"decoded: {texts}")
    check(r.ok("otp_scan", text=texts[0])["added"] == 1, "the decoded text scans")
    check("No such file" in r.err("qr_decode_file", path=os.path.join(tmp, "none.png")), "a missing picture fails")
    if shutil.which("convert"):
        gif = os.path.join(tmp, "code.gif")
        subprocess.run(["convert", png, gif], check=True)
        check("err" in r.call("qr_decode_file", path=gif), "a GIF is refused")
    r.close()


def case_imports(tmp):
    r, path, root = open_vault(tmp)
    r.ok("entry_save", id=None, group=root, input=entry("Mine"))

    # An unrelated vault named Work, and one without a name.
    from pykeepass import create_database
    for name, file, title in [("Work", "work.kdbx", "Work entry"), ("", "old.kdbx", "Old entry")]:
        other = create_database(os.path.join(tmp, file), password="other pw")
        other.tree.find("Meta/DatabaseName").text = name
        sub = other.add_group(other.root_group, "Sub")
        other.add_entry(sub, title, "u", "p")
        other.save()
    report = r.ok("vault_import", path=os.path.join(tmp, "work.kdbx"), password="other pw", mode="merge")
    check(report == {"attachments": 0, "created": 0, "deleted": 0, "entries": 1, "format": None, "groups": 1,
                     "merged": False, "moved": 0, "updated": 0}, f"copied as a group: {report}")
    r.ok("set_language", lang="pt-PT")
    r.ok("vault_import", path=os.path.join(tmp, "old.kdbx"), password="other pw", mode="merge")
    r.ok("set_language", lang="en-US")
    top = sorted(g["name"] for g in r.ok("groups")["children"] if not g["isRecycleBin"])
    check(top == ["Importado — old", "Imported — Work"], f"import groups: {top}")

    # A copy of this same vault changed elsewhere merges without a new group.
    copy = os.path.join(tmp, "copy.kdbx")
    shutil.copy(path, copy)
    added = keepassxc("add", "-q", "-u", "x", copy, "From the copy")
    check(added.returncode == 0, added.stderr)
    report = r.ok("vault_import", path=copy, password=PASSWORD, mode="merge")
    check(report["merged"] is True and report["created"] >= 1, f"same vault merges: {report}")
    check(len([g for g in r.ok("groups")["children"] if not g["isRecycleBin"]]) == 2, "no import group for a copy")
    check("From the copy" in titles(path), "saved with the merge")

    # CSV: named after the file, exactly 32 MiB read, one byte more refused unread.
    csv = os.path.join(tmp, "export.csv")
    with open(csv, "w") as f:
        f.write("name,url,username,password\nShop,https://shop.example,me,pw1\nBank,https://bank.example,me,pw2\n")
    report = r.ok("vault_import_csv", path=csv)
    check(report["entries"] == 2 and report["groups"] == 0 and report["merged"] is False and report["format"] == "Chrome",
          f"CSV report: {report}")
    check("Imported — export" in [g["name"] for g in r.ok("groups")["children"]], "CSV group name")
    big = os.path.join(tmp, "big.csv")
    with open(big, "wb") as f:
        f.write(b"name,url,username,password\n" + b"\n" * (32 * 1024 * 1024 - 27))
    check(r.ok("vault_import_csv", path=big)["entries"] == 0, "32 MiB is read")
    with open(big, "ab") as f:
        f.write(b"\n")
    check(r.err("vault_import_csv", path=big) == "the CSV file is too large", "one byte more")

    # Import as a copy: new credentials, the source untouched, the copy open and first in the recent list.
    source_digest = digest(path)
    dest = os.path.join(tmp, "fresh.kdbx")
    request = {"source": path, "password": PASSWORD, "keyFile": None, "dest": dest, "newPassword": "new password",
               "newKeyFile": None}
    check(r.err("vault_import_copy", request=dict(request, dest=path)) == "a file with that name already exists",
          "existence comes first")
    check(r.err("vault_import_copy", request=dict(request, dest=os.path.join(tmp, ".", "x", "..", "new.kdbx"),
                                                   source=os.path.join(tmp, "new.kdbx"))) != "", "other paths pass")
    check(r.err("vault_import_copy", request=dict(request, dest=os.path.join(tmp, "fresh2.kdbx"),
                                                   newPassword="short")) ==
          "the master password must be at least 8 characters long", "new password length")
    # Written without the trailing separator, the copy cannot be read back under the name given:
    # the system's text, and the open vault stays the one it was.
    slashed = os.path.join(tmp, "slashed.kdbx") + "/"
    check(r.err("vault_import_copy", request=dict(request, dest=slashed)) == "Not a directory",
          "the copy is read back")
    check(r.ok("vault_status")["path"] == path, "a copy that does not read back is not opened")
    status = r.ok("vault_import_copy", request=request)
    check(status["path"] == dest and status["info"]["kdf"].startswith("Argon2id (64 MiB"), f"copy opened: {status}")
    check(digest(path) == source_digest, "the source is never written")
    check(r.ok("settings_get")["recent"][0]["path"] == dest, "the copy is first among the recent vaults")
    check({"Mine", "Work entry"} <= titles_with(dest, "new password"), "keepassxc-cli opens the copy")
    r.close()


def titles_with(path, password):
    listed = keepassxc("ls", "-R", "-f", path, password=password)
    check(listed.returncode == 0, listed.stderr)
    return {line.rsplit("/", 1)[-1] for line in listed.stdout.splitlines() if line and not line.endswith("/")}


def case_failures_bilingual(tmp):
    r, path, root = open_vault(tmp)
    e = r.ok("entry_save", id=None, group=root, input=entry("Kept"))
    big = os.path.join(tmp, "big.bin")
    with open(big, "wb") as f:
        f.truncate(64 * 1024 * 1024 + 1)
    csv = os.path.join(tmp, "big.csv")
    with open(csv, "wb") as f:
        f.truncate(32 * 1024 * 1024 + 1)
    missing = "0123abcd-0000-4000-8000-00000000beef"
    table = [
        (("entry_save", dict(id=None, group=root, input=entry("   "))), "a title is required", "o título é obrigatório"),
        (("entry_get", dict(id="nope")), "invalid identifier", "identificador inválido"),
        (("entry_delete", dict(id=missing)), "entry not found", None),
        (("entry_reveal", dict(id=e, field="Password")), 'field "Password" does not exist',
         'campo "Password" não existe'),
        (("entry_reveal", dict(id=e, field="totp")), "the entry has no 2FA", "a entrada não tem 2FA"),
        (("entry_reveal", dict(id=e, field="recovery:0")), "the entry has no recovery codes",
         "a entrada não tem códigos de recuperação"),
        (("group_add", dict(parent=root, name="  ")), "enter a name", "indica um nome"),
        (("group_rename", dict(id="x", name="")), "enter a name", "indica um nome"),
        (("group_move", dict(id=root, parent=root)), None, None),
        (("group_delete", dict(id=root)), None, None),
        (("attachment_add", dict(id=e, path=big)), "the attachment is too large (maximum 64 MB)",
         "o anexo é demasiado grande (máximo 64 MB)"),
        (("attachment_remove", dict(id=e, name="x")), "invalid operation: attachment not found",
         "operação inválida: anexo não encontrado"),
        (("vault_import_csv", dict(path=csv)), "the CSV file is too large", "o ficheiro CSV é demasiado grande"),
        (("vault_import_copy", dict(request={"source": path, "dest": path, "password": PASSWORD, "keyFile": None,
                                             "newPassword": None, "newKeyFile": None})),
         "a file with that name already exists", "já existe um ficheiro com esse nome"),
        (("vault_import_copy", dict(request={"source": path, "dest": os.path.join(tmp, ".", "n.kdbx"),
                                             "password": PASSWORD, "keyFile": None,
                                             "newPassword": None, "newKeyFile": None})),
         "enter a master password, a key file or both", "indica uma password mestra, um key file ou ambos"),
        (("vault_import", dict(path=path, password="wrong", mode="merge")), None, None),
        (("otp_scan", dict(text="not a code")), None, None),
        (("recovery_mark", dict(id=e, index=0, used=True)), "the entry has no recovery codes",
         "a entrada não tem códigos de recuperação"),
        (("entry_restore", dict(id=e, index=5)), None, None),
    ]
    before = digest(path)
    for (command, args), en, pt in table:
        english = r.call(command, **args)
        r.ok("set_language", lang="pt-PT")
        portuguese = r.call(command, **args)
        r.ok("set_language", lang="en-US")
        check("err" in english and "err" in portuguese, f"{command} fails: {english} {portuguese}")
        if en is not None:
            check(english["err"] == en, f"{command} in English: {english}")
        if pt is not None:
            check(portuguese["err"] == pt, f"{command} in Portuguese: {portuguese}")
        if en is None and pt is None and command not in ("otp_scan",):
            check(english["err"] != portuguese["err"], f"{command} answers in both languages: {english}")
        check(digest(path) == before, f"{command} leaves the file")
        check(r.ok("vault_status")["unsaved"] is False, f"{command} leaves nothing unsaved")

    # A locked vault answers the same in every changing command, after the title check.
    r.ok("vault_lock")
    for command, args in [("entry_save", dict(id=None, group=root, input=entry("T"))), ("entry_delete", dict(id=e)),
                          ("group_add", dict(parent=root, name="g")), ("recycle_empty", {}),
                          ("otp_pending", {}), ("recovery_mark", dict(id=e, index=0, used=True)),
                          ("vault_import_csv", dict(path=__file__)),
                          ("vault_import", dict(path=path, password=PASSWORD, mode="merge"))]:
        check(r.err(command, **args) == "the vault is locked", f"{command} when locked")
        r.ok("set_language", lang="pt-PT")
        check(r.err(command, **args) == "o cofre está bloqueado", f"{command} when locked, pt-PT")
        r.ok("set_language", lang="en-US")
    check(r.err("entry_save", id=None, group=root, input=entry(" ")) == "a title is required", "title first")
    # The foreign file is opened before the session is looked at.
    check(r.err("vault_import", path=path, password="wrong password", mode="merge") ==
          "wrong master password or key file", "opening comes first")
    check(digest(path) == before, "the file is as it was")
    r.close()


class Skipped(Exception):
    pass


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    name = sys.argv[2]
    if shutil.which("keepassxc-cli") is None:
        print(f"SKIP {name}: keepassxc-cli is not installed")
        return SKIP
    tmp = tempfile.mkdtemp(prefix="quillmar-bodies-")
    try:
        CASES[name](tmp)
    except Skipped:
        print(f"SKIP {name}")
        return SKIP
    except Failed as failure:
        print(f"FAIL {name}: {failure}")
        return 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print(f"PASS {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
