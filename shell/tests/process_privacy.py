#!/usr/bin/env python3
"""The program keeps its memory to itself: started with an unlimited core-size limit, as the
native-messaging host and as the window, its core limit is 0 and it is not dumpable, so no core
file is written and no other process of the user may attach or read its memory.

A process that is not dumpable has its /proc files owned by root. When this test runs as root,
the program runs as the user nobody, so that the owner tells the two apart.

usage: process_privacy.py QUILLMAR
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

from window_driver import start_display, wait_for

NOBODY = 65534


def as_user(uid):
    def prepare():
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        if os.getuid() == 0:
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
    return prepare


def core_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        line = next(l for l in f if l.startswith("Max core file size"))
    return line.split()[4:6]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    program = os.path.abspath(argv[1])
    uid = NOBODY if os.getuid() == 0 else os.getuid()
    home = tempfile.mkdtemp(prefix="quillmar-privacy-")
    os.chown(home, uid, -1)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data",
               XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=home, GDK_BACKEND="x11")
    env.pop("WAYLAND_DISPLAY", None)
    failures = []
    xvfb, display = start_display()
    launches = [("host", ["chrome-extension://abcdefghijklmnopabcdefghijklmnop/"], env)]
    if xvfb:
        launches.append(("window", [], dict(env, DISPLAY=display)))
    else:
        print("skip: the window part, no display server could be started")
    try:
        for name, args, launch_env in launches:
            proc = subprocess.Popen([program, *args], env=launch_env, stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=as_user(uid))
            try:
                # The window has set itself up once it has more than one thread.
                if name == "window":
                    wait_for("the window's threads", lambda: len(os.listdir(f"/proc/{proc.pid}/task")) > 2, 20)
                else:
                    # The host hardens itself first thing; on a loaded machine its start alone can
                    # take longer than a fixed pause, so wait (up to a limit) for what is checked.
                    deadline = time.time() + 10
                    while time.time() < deadline and proc.poll() is None and core_limit(proc.pid) != ["0", "0"]:
                        time.sleep(0.05)
                results = [("core limit (soft, hard)", core_limit(proc.pid), ["0", "0"]),
                           ("owner of /proc/PID/status (0: not dumpable)", os.stat(f"/proc/{proc.pid}/status").st_uid, 0),
                           ("still running", proc.poll(), None)]
                for what, got, want in results:
                    ok = got == want
                    print(f"{'ok  ' if ok else 'FAIL'} {name}: {what}: {got!r}" + ("" if ok else f" (expected {want!r})"))
                    if not ok:
                        failures.append(f"{name} {what}")
            finally:
                proc.kill()
                proc.wait(10)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
