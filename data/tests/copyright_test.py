#!/usr/bin/env python3
"""The copyright file's paragraphs for the bundled npm packages: the holders taken from each
licence text, that text kept whole, and a build that stops on a package without one.

usage: copyright_test.py
"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = HERE.parent / "doc" / "copyright.py"

FONT = """Copyright 2024 The Font Authors (https://example.org/font) Font-Italic[wght].ttf: Copyright 2024 The Font Authors (https://example.org/font)

This Font Software is licensed under the SIL Open Font License, Version 1.1.

"Copyright Holder(s)" refers to the Font Software's owners, and the Copyright
statement(s) that go with it. IN NO EVENT SHALL THE
COPYRIGHT HOLDER BE LIABLE FOR ANY CLAIM."""
MIT = "MIT License\n\nCopyright (c) Example Platforms, Inc. and affiliates.\n\nPermission is hereby granted."
YEAR = "MIT License\n\nCopyright (c) 2021-present Jane Doe\nCopyright 2019 John Roe\n\nPermission is hereby granted."

# (package, the Copyright field expected)
CASES = [
    ({"name": "@fonts/font", "version": "1.0.0", "identifier": "OFL-1.1", "text": FONT},
     "2024 The Font Authors (https://example.org/font)"),
    ({"name": "lib", "version": "2.0.0", "identifier": "MIT", "text": MIT}, "Example Platforms, Inc. and affiliates."),
    ({"name": "two", "version": "3.0.0", "identifier": "MIT", "text": YEAR}, "2021-present Jane Doe\n 2019 John Roe"),
]


def write(tmp, packages):
    (tmp / "licenses.json").write_text(json.dumps(packages))
    (tmp / "template").write_text("Format: x\n\n@BUNDLED@\n")
    done = subprocess.run([sys.executable, SCRIPT, tmp / "template", tmp / "licenses.json", tmp / "out"],
                          capture_output=True, text=True)
    return done, (tmp / "out").read_text() if done.returncode == 0 else ""


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        tmp = Path(folder)
        done, out = write(tmp, [package for package, _ in CASES])
        found = {p.split("\n", 1)[0]: p for p in out.split("\n\nFiles: ")[1:]} if done.returncode == 0 else {}
        for package, holders in CASES:
            paragraph = found.get(f"ui/node_modules/{package['name']}/*", "")
            field = paragraph.split("Copyright: ", 1)[-1].split("\nLicense: ", 1)[0]
            if field != holders:
                failures.append(f"{package['name']}: Copyright {field!r}, expected {holders!r}")
            body = paragraph.split(f"\nLicense: {package['identifier']}\n", 1)[-1]
            if body.replace("\n .\n", "\n\n").replace("\n ", "\n").strip() != package["text"].strip():
                failures.append(f"{package['name']}: the licence text is not kept whole")
        if done.returncode != 0:
            failures.append(f"copyright.py failed: {done.stderr}")
        bare = {"name": "bare", "version": "1.0.0", "identifier": "MIT"}
        done, _ = write(tmp, [bare])
        if done.returncode == 0 or "bare" not in done.stderr:
            failures.append(f"a package without a licence text: exit {done.returncode}, {done.stderr!r}")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(CASES) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
