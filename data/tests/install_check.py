#!/usr/bin/env python3
"""The installed program: the tree that `cmake --install` writes and the Debian package.

  tree     installs into a temporary DESTDIR below /usr and checks the file list, the icon sizes,
           the validators' verdicts (desktop-file-validate, appstreamcli) and that the entry, the
           metadata and the icons name one another; then starts the installed executable under
           Xvfb: its window's WM class names the entry's StartupWMClass, the host manifests that
           bridge_install writes name the installed executable, and that executable started as
           a browser's native-messaging host answers from there.
  package  builds the Debian package with CPack into a temporary folder and checks its name,
           control fields, dependencies and contents, Debian's hardening of every program in
           it (hardening-check), lintian's verdict with informational tags, the changelog's
           version, and that man finds the manual page.

usage: install_check.py tree|package BUILD_DIR
"""
import configparser
import gzip
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "shell/tests"))
from window_driver import Checks, Desktop, page_processes, wait_for  # noqa: E402

IDENTIFIER = "app.quillmar"
ICON_SIZES = (32, 128, 256)
INSTALLED = {
    "usr/bin/quillmar",
    "usr/lib/quillmar/web-extensions/quillmar-page-guard.so",
    f"usr/share/applications/{IDENTIFIER}.desktop",
    f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml",
    *(f"usr/share/icons/hicolor/{n}x{n}/apps/{IDENTIFIER}.png" for n in ICON_SIZES),
    "usr/share/man/man1/quillmar.1.gz",
    "usr/share/doc/quillmar/changelog.gz",
    "usr/share/doc/quillmar/copyright",
    "usr/share/lintian/overrides/quillmar",
}
# Packages the executable cannot run without: found by dpkg-shlibdeps, or named by the build for
# libraries loaded at run time.
REQUIRED_DEPENDS = ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libbotan-2-19", "libargon2-1",
                   "libcurl4", "libpsl5", "libicu72", "libzxing2", "libstb0")
# Libraries no program of the package calls, which the package must not depend on.
UNCALLED = ("libflite1", "libasound2", "libyuv0", "libssl3", "libdbus-1-3")
# AppStream 0.16 wants three parts in a desktop application's identifier; ours has two.
APPSTREAM_OVERRIDE = "--override=cid-desktopapp-is-not-rdns=info"
# Whether the compressed interface holds chance words changes with every interface build: the
# override for them stays, and lintian's note that a build did not need it is not a finding.
CHANCE_WORDS_UNUSED = "unused-override spelling-error-in-binary * [usr/bin/quillmar]"


def run(*args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kw)


def png_size(path):
    head = Path(path).read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def files_below(root):
    return {p.relative_to(root).as_posix() for p in Path(root).rglob("*") if p.is_file()}


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def check_tree(build, check):
    with tempfile.TemporaryDirectory(prefix="quillmar-install-") as work:
        root = Path(work) / "root"
        done = run("cmake", "--install", str(build), "--prefix", "/usr", "--strip",
                   env=dict(os.environ, DESTDIR=str(root)))
        if not check("cmake --install succeeds", done.returncode, 0):
            print(done.stdout, done.stderr)
            return
        check("installed files", sorted(files_below(root)), sorted(INSTALLED))
        program = root / "usr/bin/quillmar"
        check("executable", os.access(program, os.X_OK), True)
        for n in ICON_SIZES:
            check(f"icon {n}x{n} size", png_size(root / f"usr/share/icons/hicolor/{n}x{n}/apps/{IDENTIFIER}.png"),
                  (n, n))

        desktop = root / f"usr/share/applications/{IDENTIFIER}.desktop"
        metainfo = root / f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"
        verdict = run("desktop-file-validate", str(desktop))
        check("desktop-file-validate", (verdict.returncode, "error" in verdict.stdout.lower()), (0, False))
        verdict = run("appstreamcli", "validate", "--no-net", APPSTREAM_OVERRIDE, str(metainfo))
        if not check("appstreamcli validate", verdict.returncode, 0):
            print(verdict.stdout, verdict.stderr)

        entry = desktop_entry(desktop)
        for key in ("Name", "GenericName", "Comment"):
            check(f"{key} in English and Portuguese", (bool(entry.get(key)), bool(entry.get(f"{key}[pt]"))),
                  (True, True))
        check("Exec names the installed executable", (root / "usr/bin" / entry["Exec"].split()[0]).is_file(), True)
        check("Icon is the identifier", entry["Icon"], IDENTIFIER)
        check("Terminal, Categories", (entry["Terminal"], entry["Categories"]), ("false", "Utility;Security;"))
        meta = ET.parse(metainfo).getroot()
        lang = "{http://www.w3.org/XML/1998/namespace}lang"
        check("metadata id, licence and launchable",
              (meta.findtext("id"), meta.findtext("metadata_license"), meta.findtext("launchable")),
              (IDENTIFIER, "CC0-1.0", desktop.name))
        check("summary and description in both languages",
              (sorted(s.get(lang, "en") for s in meta.findall("summary")),
               sorted(p.get(lang, "en") for p in meta.findall("description/p"))),
              (["en", "pt"], ["en", "pt"]))

        check_running(program, entry["StartupWMClass"], check)


def check_running(program, wm_class, check):
    """The installed executable under Xvfb, driven through WebKitGTK's WebDriver."""
    if not check("WebKitWebDriver installed", bool(shutil.which("WebKitWebDriver")), True):
        return
    desktop = Desktop(str(program), "quillmar-installed-")
    try:
        if not check("a display server starts", bool(desktop.xvfb), True):
            return
        for browser in (".mozilla", ".config/chromium"):
            os.makedirs(Path(desktop.home) / browser)
        desktop.start()
        window = wait_for("the window", lambda: desktop.xdotool("search", "--onlyvisible", "--name", "^Quillmar$")
                          .split(), 30)[0]
        props = run("xprop", "-id", window, "WM_CLASS", "_NET_WM_ICON", env=desktop.env).stdout
        # The instance name, which GTK also gives the window as its application id under Wayland.
        check("WM_CLASS names the entry's StartupWMClass first",
              props.splitlines()[0], f'WM_CLASS(STRING) = "{wm_class}", "{wm_class.capitalize()}"')
        check("the window has its own icon", "_NET_WM_ICON(CARDINAL)" in props, True)
        # The page's process has loaded the extension that makes it undumpable, from the installed
        # tree: root reads that in its maps; any other user sees its /proc files pass to root.
        guard = program.parent.parent / "lib/quillmar/web-extensions/quillmar-page-guard.so"

        def loaded():
            for pid in page_processes(desktop.driver_proc.pid):
                if os.getuid() != 0:
                    return os.stat(f"/proc/{pid}/status").st_uid == 0
                with open(f"/proc/{pid}/maps") as maps:
                    if str(guard) in maps.read():
                        return True
            return False
        check("the page's process runs the installed extension", wait_for("the extension", loaded, 20), True)

        reply = desktop.driver.invoke("bridge_install")
        check("bridge_install links the browsers that are there",
              sorted((b["browser"], b["linked"]) for b in reply.get("ok", {}).get("browsers", [])),
              [("Chromium", True), ("Firefox", True)])
        manifests = [Path(desktop.home) / ".mozilla/native-messaging-hosts/app.quillmar.bridge.json",
                     Path(desktop.home) / ".config/chromium/NativeMessagingHosts/app.quillmar.bridge.json"]
        for manifest in manifests:
            named = json.loads(manifest.read_text()).get("path") if manifest.exists() else None
            check(f"{manifest.parent.parent.name} manifest names the installed executable", named, str(program))

        # A browser starts the host as the manifest says: its path, the manifest and the extension.
        request = json.dumps({"type": "ping", "id": 7}).encode()
        host = subprocess.run([str(program), str(manifests[0]), "bridge@quillmar.app"],
                              input=struct.pack("<I", len(request)) + request, capture_output=True, timeout=30,
                              env=desktop.env)
        body = host.stdout[4:]
        check("the installed host answers", (host.returncode, struct.unpack("<I", host.stdout[:4])[0] == len(body),
                                             json.loads(body or b"null")),
              (0, True, {"code": "unsupported-platform", "id": 7, "type": "error"}))
    finally:
        desktop.close()


def check_package(build, check):
    with tempfile.TemporaryDirectory(prefix="quillmar-package-") as folder:
        work = Path(folder)
        done = run("cpack", "-G", "DEB", "-B", str(work), cwd=build)
        if not check("cpack succeeds", done.returncode, 0):
            print(done.stdout, done.stderr)
            return
        version = cpack_version(build)
        debs = sorted(p.name for p in work.glob("*.deb"))
        if not check("package file", debs, [f"quillmar_{version}_amd64.deb"]):
            return
        deb = work / debs[0]
        print(f"package size: {deb.stat().st_size} bytes", flush=True)
        info = run("dpkg-deb", "--info", str(deb)).stdout
        fields = dict(line.strip().split(": ", 1) for line in info.splitlines()
                      if line.startswith(" ") and ": " in line and not line.startswith("  "))
        check("package, version, architecture", (fields.get("Package"), fields.get("Version"),
                                                 fields.get("Architecture")), ("quillmar", version, "amd64"))
        depends = {d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",") if d.strip()}
        check("dependencies from the shared libraries", sorted(set(REQUIRED_DEPENDS) - depends), [])
        check("no dependency on a library no program calls", sorted(set(UNCALLED) & depends), [])
        listing = run("dpkg-deb", "--contents", str(deb)).stdout.splitlines()
        files = {line.split()[-1].removeprefix("./") for line in listing if line.startswith("-")}
        check("package contents", sorted(files), sorted(INSTALLED))
        owners = {tuple(line.split()[1].split("/")) for line in listing}
        check("owned by root", owners, {("root", "root")})
        check_debian_verdicts(deb, work / "root", version, check)


def cpack_version(build):
    """The version the build gives the package: the project's."""
    config = (Path(build) / "CPackConfig.cmake").read_text()
    return re.search(r'set\(CPACK_PACKAGE_VERSION "([^"]+)"\)', config).group(1)


def check_debian_verdicts(deb, root, version, check):
    """What Debian's own tools say of the package and the programs in it."""
    run("dpkg-deb", "-x", str(deb), str(root))
    programs = sorted(p for p in root.rglob("*") if p.is_file() and p.read_bytes()[:4] == b"\x7fELF")
    check("the window program is among the package's programs",
          "usr/bin/quillmar" in [p.relative_to(root).as_posix() for p in programs], True)
    # Debian 12's own start files carry no control-flow (CET) note, so no program can show one.
    verdict = run("hardening-check", "--nocfprotection", *map(str, programs))
    print(verdict.stdout, flush=True)
    check("hardening-check --nocfprotection", verdict.returncode, 0)
    verdict = run("lintian", "-I", "--pedantic", str(deb))
    tags = [line for line in verdict.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:")]
    print("lintian -I --pedantic:", *(tags or ["no tags"]), sep="\n  ", flush=True)
    findings = [t for t in tags if not t.startswith("P:") and CHANCE_WORDS_UNUSED not in t]
    check("lintian -I", (verdict.returncode, findings), (0, []))

    with gzip.open(root / "usr/share/doc/quillmar/changelog.gz", "rt") as changelog:
        check("the changelog's version is the package's", changelog.readline().split()[:2],
              ["quillmar", f"({version})"])
    page = run("man", "quillmar", env=dict(os.environ, MANPATH=str(root / "usr/share/man"), MANPAGER="cat",
                                          MANWIDTH="80"))
    check("man quillmar shows the page", (page.returncode, "quillmar - password manager" in page.stdout), (0, True))


def main(argv):
    if len(argv) != 3 or argv[1] not in ("tree", "package"):
        print(__doc__, file=sys.stderr)
        return 2
    build = Path(argv[2]).resolve()
    check = Checks()
    if argv[1] == "tree":
        check_tree(build, check)
    else:
        check_package(build, check)
    if check.failures:
        print(f"{len(check.failures)} failed: {', '.join(check.failures)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
