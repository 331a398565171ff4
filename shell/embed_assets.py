#!/usr/bin/env python3
"""Writes the C++ source of the embedded asset table from the interface build.

Every file of the build folder becomes one entry: its request path, its bytes as one brotli
stream (22-bit window) and its uncompressed size. The folder demo/ is left out: it holds the
demonstration backend, which only an ordinary browser loads; so is Vite's .vite/. Script files also give a SHA-256 policy
source; each HTML page lists the hashes of its inline scripts (none for ours). The folder shell/
is no page's either: its script-interface.js, the script that the window injects into our pages,
is embedded as it is, apart from the table.

usage: embed_assets.py BROTLI DIST_DIR OUT_CPP [--icon PNG]
"""
import base64
import hashlib
import pathlib
import re
import subprocess
import sys


def policy_hash(data: bytes) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


def byte_array(name: str, data: bytes) -> str:
    rows = []
    for i in range(0, len(data), 24):
        rows.append("    " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    body = "\n".join(rows) if rows else "    0,"
    return f"alignas(16) constexpr std::uint8_t {name}[] = {{\n{body}\n}};\n"


def cpp_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


BROWSER_ONLY = "demo"
# The script that the window injects, embedded apart from the table.
INJECTED = ("shell", "script-interface.js")
# .vite holds Vite's build record (the bundled packages' licences), read by the package build only.
LEFT_OUT = (BROWSER_ONLY, ".vite", INJECTED[0])
INLINE_SCRIPT = re.compile(rb"<script\b(?![^>]*\bsrc\s*=)[^>]*>(.*?)</script\s*>", re.I | re.S)


def main(argv):
    if len(argv) not in (4, 6):
        print(__doc__, file=sys.stderr)
        return 2
    brotli, dist, out = argv[1], pathlib.Path(argv[2]), pathlib.Path(argv[3])
    icon = pathlib.Path(argv[5]) if len(argv) == 6 and argv[4] == "--icon" else None
    files = sorted(p for p in dist.rglob("*") if p.is_file() and p.relative_to(dist).parts[0] not in LEFT_OUT)
    if not any(p.relative_to(dist).as_posix() == "index.html" for p in files):
        print(f"embed_assets: {dist}/index.html is missing; build the interface first", file=sys.stderr)
        return 1
    injected = dist.joinpath(*INJECTED)
    if not injected.is_file():
        print(f"embed_assets: {injected} is missing; build the interface first", file=sys.stderr)
        return 1

    parts = ["// Generated from the interface build; do not edit.\n",
             '#include "shell/assets.h"\n\n#include <cstdint>\n\nnamespace shell {\nnamespace {\n\n']
    entries, script_hashes, inline = [], [], []
    for i, path in enumerate(files):
        raw = path.read_bytes()
        stored = subprocess.run([brotli, "-c", "-q", "11", "-w", "22", str(path)], check=True,
                                stdout=subprocess.PIPE).stdout
        key = "/" + path.relative_to(dist).as_posix()
        parts.append(byte_array(f"asset_{i}", stored))
        entries.append(f"    {{{cpp_string(key)}, asset_{i}, {len(raw)}}},\n")
        if path.suffix in (".js", ".mjs"):
            script_hashes.append(policy_hash(raw))
        if path.suffix == ".html":
            hashes = ", ".join(cpp_string(policy_hash(m.group(1))) for m in INLINE_SCRIPT.finditer(raw))
            inline.append(f"    {{{cpp_string(key)}, {{{hashes}}}}},\n")
    script = injected.read_bytes()
    parts.append(byte_array("script_interface_bytes", script))
    if icon:
        parts.append(byte_array("icon_png_bytes", icon.read_bytes()))

    parts.append("\n}  // namespace\n\n")
    parts.append("EmbeddedAssetTable embedded_asset_table() {\n")
    parts.append("    static constexpr AssetEntry entries[] = {\n" + "".join(entries) + "    };\n")
    parts.append("    return EmbeddedAssetTable(entries,\n        {" +
                 ", ".join(cpp_string(h) for h in script_hashes) + "},\n        {\n" + "".join(inline) + "        });\n}\n")
    parts.append("\nstd::string_view script_interface_source() {\n"
                 "    return {reinterpret_cast<const char*>(script_interface_bytes), " + str(len(script)) + "};\n}\n")
    if icon:
        parts.append("\nstd::span<const std::uint8_t> window_icon_png() { return icon_png_bytes; }\n")
    parts.append("\n}  // namespace shell\n")
    out.write_text("".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
