"""The test vault's content, its canonical view, and the views read from KeePass XML trees.

The plan is the content that every maker writes: groups with names and UUIDs, entries with
string fields (some protected), attachments given by their bytes, history versions and deleted
objects. A view is what a reader reports of a file, in the same shape as `kdbx-tool dump`
without its "format" part: attachments by SHA-256, history by titles.
"""
import base64
import datetime
import hashlib
import uuid as uuidlib
import xml.etree.ElementTree as ET

STANDARD = ("Title", "UserName", "Password", "URL", "Notes")


def _u(n):
    return str(uuidlib.UUID(int=(0x5EED << 112) | n))


BLOB = bytes(range(256)) * 3


def rich_plan():
    """Groups, entries with protected and custom fields, attachments, history, deleted objects."""
    return {
        "name": "Peer vault Ω",
        "root": {
            "uuid": _u(1),
            "name": "Peer vault Ω",
            "entries": [{
                "uuid": _u(100),
                "strings": {"Title": "Mail ☕", "UserName": "ana@example.org", "Password": "s3cret \"quoted\" <x>&",
                            "URL": "https://mail.example.org/login?a=1&b=2", "Notes": "line one\nline two – café",
                            "PIN": "0042", "Recovery": "plain custom"},
                "protected": ["PIN", "Password"],
                "attachments": {"hello.txt": {"text": "hello, attachment\n"}, "blob.bin": {"base64": base64.b64encode(BLOB).decode()}},
                "history": [
                    {"strings": {"Title": "Mail (first)", "UserName": "ana", "Password": "old-1"}, "protected": ["Password"]},
                    {"strings": {"Title": "Mail (second)", "UserName": "ana", "Password": "old-2"}, "protected": ["Password"],
                     "attachments": {"hello.txt": {"text": "older attachment\n"}}},
                ],
            }],
            "groups": [
                {"uuid": _u(2), "name": "Banking", "entries": [
                    {"uuid": _u(200), "strings": {"Title": "Bank", "UserName": "12345", "Password": "pä$$wörd 日本",
                                                  "URL": "https://bank.example"}, "protected": ["Password"]},
                    {"uuid": _u(201), "strings": {"Title": "Card", "Password": "1234", "CVC": "999"},
                     "protected": ["CVC", "Password"],
                     "attachments": {"card.txt": {"text": "hello, attachment\n"}}},
                ], "groups": [
                    {"uuid": _u(3), "name": "Cards", "entries": [
                        {"uuid": _u(300), "strings": {"Title": "Visa", "UserName": "A N Other", "Password": "v"},
                         "protected": ["Password"],
                         "history": [{"strings": {"Title": "Visa old", "Password": "w"}, "protected": ["Password"]}]},
                    ], "groups": []},
                ]},
                {"uuid": _u(4), "name": "Empty", "entries": [], "groups": []},
            ],
        },
        "deleted": [{"uuid": _u(900), "time": "2024-05-06T07:08:09Z"}],
    }


def large_plan():
    """One entry with an incompressible 2.5 MiB attachment: the file spans several 1 MiB blocks."""
    import random
    big = random.Random(1234).randbytes(5 << 19)
    return {"name": "Large", "root": {"uuid": _u(5), "name": "Large", "entries": [
        {"uuid": _u(500), "strings": {"Title": "Scan", "Password": "big"}, "protected": ["Password"],
         "attachments": {"scan.bin": {"base64": base64.b64encode(big).decode()}}}], "groups": []}, "deleted": []}


def many_plan(entries=10000, groups=100):
    """A large vault for the benchmarks: `entries` entries spread over `groups` groups."""
    per = entries // groups
    gs = []
    for g in range(groups):
        es = [{"strings": {"Title": f"Entry {g}-{i}", "UserName": f"user{i}@example.org",
                           "Password": f"pw-{g}-{i}-xyzzy", "URL": f"https://site{i}.example/{g}",
                           "Notes": "some notes " * 3}, "protected": ["Password"]} for i in range(per)]
        gs.append({"name": f"Group {g}", "entries": es, "groups": []})
    return {"name": "Bench", "root": {"name": "Bench", "entries": [], "groups": gs}, "deleted": []}


def _attachment_bytes(plan):
    if "text" in plan:
        return plan["text"].encode()
    return base64.b64decode(plan["base64"])


def expected_view(plan):
    """The view that a faithful reader reports of a file written from `plan`."""
    def entry(e, history=True):
        v = {"uuid": e.get("uuid"), "strings": dict(sorted(e.get("strings", {}).items())),
             "protected": sorted(e.get("protected", [])),
             "attachments": {k: hashlib.sha256(_attachment_bytes(a)).hexdigest()
                             for k, a in sorted(e.get("attachments", {}).items())}}
        if history:
            v["history"] = [{"title": h.get("strings", {}).get("Title", "")} for h in e.get("history", [])]
        return v

    def group(g):
        return {"uuid": g.get("uuid"), "name": g.get("name", ""),
                "entries": [entry(e) for e in g.get("entries", [])],
                "groups": [group(c) for c in g.get("groups", [])]}

    return {"meta": {"name": plan.get("name", "")}, "root": group(plan["root"]),
            "deleted": [dict(d) for d in plan.get("deleted", [])]}


def normalize(view, protected=True):
    """Drops what readers legitimately differ in: empty string fields (some writers always add
    the five standard ones) and, when a reader cannot tell, the protected flags."""
    def entry(e):
        strings = {k: v for k, v in e["strings"].items() if v != ""}
        out = {"uuid": e["uuid"], "strings": dict(sorted(strings.items())),
               "attachments": dict(sorted(e["attachments"].items()))}
        if protected:
            out["protected"] = sorted(k for k in e.get("protected", []) if k in strings)
        if "history" in e:
            out["history"] = [{"title": h["title"]} for h in e["history"]]
        return out

    def group(g):
        return {"uuid": g["uuid"], "name": g["name"], "entries": [entry(e) for e in g["entries"]],
                "groups": [group(c) for c in g["groups"]]}

    return {"meta": {"name": view["meta"]["name"]}, "root": group(view["root"]),
            "deleted": sorted((d["uuid"], d["time"]) for d in view["deleted"])}


def diff(a, b, path=""):
    """The first few differences between two views, as readable lines."""
    out = []
    if isinstance(a, dict) and isinstance(b, dict):
        for k in list(a) + [k for k in b if k not in a]:
            if k not in a or k not in b:
                out.append(f"{path}/{k}: {'missing on the left' if k not in a else 'missing on the right'}")
            else:
                out += diff(a[k], b[k], f"{path}/{k}")
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            out.append(f"{path}: {len(a)} items against {len(b)}")
        for i, (x, y) in enumerate(zip(a, b)):
            out += diff(x, y, f"{path}[{i}]")
    elif a != b:
        out.append(f"{path}: {a!r} != {b!r}")
    return out[:8]


# ---- KeePass XML ----

def _b64uuid(text):
    return base64.b64encode(uuidlib.UUID(text).bytes).decode()


def _uuid_of(b64):
    return str(uuidlib.UUID(bytes=base64.b64decode(b64)))


def plan_to_xml(plan):
    """A KeePass 2 XML document of the content, for `keepassxc-cli import`. Protected values are
    marked ProtectedInMemPlainXML, attachments go into Meta/Binaries."""
    pool = []

    def ref(data):
        if data not in pool:
            pool.append(data)
        return pool.index(data)

    now = "2024-01-02T03:04:05Z"

    def times(parent):
        t = ET.SubElement(parent, "Times")
        for k in ("CreationTime", "LastModificationTime", "LastAccessTime", "ExpiryTime", "LocationChanged"):
            ET.SubElement(t, k).text = now
        ET.SubElement(t, "Expires").text = "False"
        ET.SubElement(t, "UsageCount").text = "0"

    def entry(parent, e, uuid, history=True):
        x = ET.SubElement(parent, "Entry")
        ET.SubElement(x, "UUID").text = _b64uuid(uuid)
        ET.SubElement(x, "IconID").text = "0"
        times(x)
        for k, v in e.get("strings", {}).items():
            s = ET.SubElement(x, "String")
            ET.SubElement(s, "Key").text = k
            val = ET.SubElement(s, "Value")
            val.text = v
            if k in e.get("protected", []):
                val.set("ProtectedInMemPlainXML", "True")
        for k, a in e.get("attachments", {}).items():
            b = ET.SubElement(x, "Binary")
            ET.SubElement(b, "Key").text = k
            ET.SubElement(b, "Value").set("Ref", str(ref(_attachment_bytes(a))))
        if history and e.get("history"):
            h = ET.SubElement(x, "History")
            for old in e["history"]:
                entry(h, old, uuid, history=False)

    def group(parent, g):
        x = ET.SubElement(parent, "Group")
        ET.SubElement(x, "UUID").text = _b64uuid(g["uuid"])
        ET.SubElement(x, "Name").text = g["name"]
        ET.SubElement(x, "IconID").text = "48"
        times(x)
        for e in g.get("entries", []):
            entry(x, e, e["uuid"])
        for c in g.get("groups", []):
            group(x, c)

    doc = ET.Element("KeePassFile")
    meta = ET.SubElement(doc, "Meta")
    ET.SubElement(meta, "Generator").text = "peer-test"
    ET.SubElement(meta, "DatabaseName").text = plan["name"]
    binaries = ET.SubElement(meta, "Binaries")
    root = ET.SubElement(doc, "Root")
    group(root, plan["root"])
    deleted = ET.SubElement(root, "DeletedObjects")
    for d in plan.get("deleted", []):
        o = ET.SubElement(deleted, "DeletedObject")
        ET.SubElement(o, "UUID").text = _b64uuid(d["uuid"])
        ET.SubElement(o, "DeletionTime").text = d["time"]
    for i, data in enumerate(pool):
        b = ET.SubElement(binaries, "Binary")
        b.set("ID", str(i))
        b.text = base64.b64encode(data).decode()
    return ET.tostring(doc, encoding="utf-8", xml_declaration=True)


def _time_text(text):
    """KDBX 3.1 times are ISO text, KDBX 4 times base64 seconds since year 1."""
    if text and text[0].isdigit() and "-" in text:
        return text
    secs = int.from_bytes(base64.b64decode(text), "little")
    t = datetime.datetime(1, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=secs)
    return t.strftime("%Y-%m-%dT%H:%M:%SZ")


def view_from_tree(doc, binaries):
    """The view of a decrypted KeePass XML tree (as pykeepass holds it, or as keepassxc-cli
    exports it); `binaries` is the attachment pool by index, or None to leave attachments
    to the caller (their values are then None)."""
    def entry(x, history=True):
        strings, protected, attachments = {}, [], {}
        for s in x.findall("String"):
            k = s.findtext("Key")
            v = s.find("Value")
            strings[k] = (v.text or "") if v is not None else ""
            if v is not None and (v.get("Protected") == "True" or v.get("ProtectedInMemPlainXML") == "True"):
                protected.append(k)
        for b in x.findall("Binary"):
            r = int(b.find("Value").get("Ref"))
            if binaries is None:
                attachments[b.findtext("Key")] = None
            else:
                attachments[b.findtext("Key")] = hashlib.sha256(binaries[r]).hexdigest() if r < len(binaries) else "missing"
        v = {"uuid": _uuid_of(x.findtext("UUID")), "strings": strings, "protected": sorted(protected),
             "attachments": attachments}
        if history:
            v["history"] = [{"title": next((s.findtext("Value") or "" for s in h.findall("String")
                                            if s.findtext("Key") == "Title"), "")}
                            for h in x.findall("History/Entry")]
        return v

    def group(x):
        return {"uuid": _uuid_of(x.findtext("UUID")), "name": x.findtext("Name") or "",
                "entries": [entry(e) for e in x.findall("Entry")], "groups": [group(g) for g in x.findall("Group")]}

    deleted = [{"uuid": _uuid_of(o.findtext("UUID")), "time": _time_text(o.findtext("DeletionTime"))}
               for o in doc.findall("Root/DeletedObjects/DeletedObject")]
    return {"meta": {"name": doc.findtext("Meta/DatabaseName") or ""}, "root": group(doc.find("Root/Group")),
            "deleted": deleted}
