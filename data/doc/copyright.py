#!/usr/bin/env python3
"""Writes the Debian package's copyright file: the template with a paragraph for every npm
package that the interface build bundled, taken from the list of bundled packages and their
licence texts that Vite writes beside the build.

usage: copyright.py TEMPLATE LICENSES_JSON OUT
"""
import json
import re
import sys
from pathlib import Path

# A holder's line: "Copyright" with "(c)", "©" or a year after it, unlike the licence texts' own
# mentions of copyright ("Copyright Holder(s)", "COPYRIGHT HOLDER BE LIABLE").
COPYRIGHT = re.compile(r"^\s*Copyright\s+(?:\(c\)|©|(?=\d))\s*(.+?)\s*$", re.M)
FONT_FILE = re.compile(r"\s+\S+\.(?:ttf|otf|woff2?):")


def folded(text):
    """Text as the body of a field: each line indented by one space, empty lines as " ."."""
    return "\n".join(f" {line.rstrip()}" if line.strip() else " ." for line in text.strip().splitlines())


def paragraph(package):
    text = package.get("text")
    licence = package.get("identifier")
    if not text or not licence:
        sys.exit(f"copyright.py: {package['name']} states no licence text")
    holders = COPYRIGHT.findall(text)
    if not holders:
        sys.exit(f"copyright.py: {package['name']}'s licence text names no copyright holder")
    # A font's holder line names the holder again for each font file after the first.
    holders = [FONT_FILE.split(h)[0] for h in holders]
    return "\n".join([
        f"Files: ui/node_modules/{package['name']}/*",
        f"Comment: {package['name']} {package['version']}, bundled into the interface that",
        " usr/bin/quillmar carries.",
        "Copyright: " + "\n ".join(dict.fromkeys(holders)),
        f"License: {licence}",
        folded(text),
    ])


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    template = Path(argv[1]).read_text()
    packages = json.loads(Path(argv[2]).read_text())
    bundled = "\n\n".join(paragraph(p) for p in sorted(packages, key=lambda p: p["name"]))
    Path(argv[3]).write_text(template.replace("@BUNDLED@", bundled))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
