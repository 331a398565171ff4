#!/usr/bin/env python3
"""The program keeps its memory to itself: started with an unlimited core-size limit, as the
native-messaging host and as the window, it and the window's page process (WebKitWebProcess,
which WebKit starts by exec) have a core limit of 0 and are not dumpable, and a process of the same
user without capabilities is refused all three ways of reading another process's memory: opening
/proc/PID/mem, process_vm_readv and PTRACE_ATTACH. The same reader reads an ordinary process of
the user all three ways, so that a refusal means the target's doing.

A process that is not dumpable has its /proc files owned by root. When this test runs as root,
the program and the reader run as the user nobody, so that the owner tells the two apart.

usage: process_privacy.py QUILLMAR
"""
import ctypes
import errno
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile

from window_driver import page_processes, start_display, wait_for

NOBODY = 65534
PTRACE_ATTACH, PTRACE_DETACH = 16, 17
WAYS = ("open /proc/PID/mem", "process_vm_readv", "PTRACE_ATTACH")


def as_user(uid):
    def prepare():
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        if os.getuid() == 0:
            # Leaving root for another user drops every capability.
            os.setgroups([])
            os.setgid(uid)
            os.setuid(uid)
    return prepare


def core_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        line = next(l for l in f if l.startswith("Max core file size"))
    return line.split()[4:6]


def first_address(pid):
    """The start of the process's first mapping, where the test may read its maps; else an
    address that is only ever refused or faulted."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            return int(f.readline().split("-")[0], 16)
    except (OSError, ValueError):
        return 0x10000


def verdict(error):
    return "read" if error is None else "refused" if error in (errno.EPERM, errno.EACCES) else os.strerror(error)


def read_ways(pid, address):
    """How each way of reading `pid` at `address` ends for this process: "read", "refused", or
    another error's text."""
    libc = ctypes.CDLL(None, use_errno=True)
    out = {}
    try:
        with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
            mem.seek(address)
            mem.read(16)
        out[WAYS[0]] = verdict(None)
    except OSError as e:
        out[WAYS[0]] = verdict(e.errno)

    class IoVec(ctypes.Structure):
        _fields_ = [("base", ctypes.c_void_p), ("len", ctypes.c_size_t)]
    buffer = ctypes.create_string_buffer(16)
    local, remote = IoVec(ctypes.cast(buffer, ctypes.c_void_p), 16), IoVec(address, 16)
    libc.process_vm_readv.argtypes = [ctypes.c_int, ctypes.POINTER(IoVec), ctypes.c_ulong, ctypes.POINTER(IoVec),
                                      ctypes.c_ulong, ctypes.c_ulong]
    done = libc.process_vm_readv(pid, ctypes.byref(local), 1, ctypes.byref(remote), 1, 0)
    out[WAYS[1]] = verdict(None if done == 16 else ctypes.get_errno())

    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    if libc.ptrace(PTRACE_ATTACH, pid, None, None) == 0:
        os.waitpid(pid, 0x40000000)  # __WALL: the stop that the attach makes
        libc.ptrace(PTRACE_DETACH, pid, None, None)
        out[WAYS[2]] = verdict(None)
    else:
        out[WAYS[2]] = verdict(ctypes.get_errno())
    return out


def reader(uid, targets):
    """Runs `read_ways` on each (pid, address) in a process of `uid` without capabilities."""
    # The system's interpreter: one below root's home is not open to another user.
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    p = subprocess.run([python, os.path.abspath(__file__), "--read", json.dumps(targets)], capture_output=True, text=True,
                       timeout=30, preexec_fn=as_user(uid))
    if p.returncode != 0:
        raise AssertionError(f"the reader failed: {p.stderr.strip()[-400:]}")
    return json.loads(p.stdout)


def main(argv):
    if len(argv) == 3 and argv[1] == "--read":
        print(json.dumps({str(pid): read_ways(pid, address) for pid, address in json.loads(argv[2])}))
        return 0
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

    def check(what, got, want):
        ok = got == want
        print(f"{'ok  ' if ok else 'FAIL'} {what}: {got!r}" + ("" if ok else f" (expected {want!r})"), flush=True)
        if not ok:
            failures.append(what)

    xvfb, display = start_display()
    started = []
    try:
        started.append(("host", subprocess.Popen(
            [program, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"], env=env, stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=as_user(uid))))
        if xvfb:
            started.append(("window", subprocess.Popen(
                [program], env=dict(env, DISPLAY=display), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, preexec_fn=as_user(uid))))
        else:
            print("skip: the window and its page, no display server could be started")
        # An ordinary process of the same user, which the reader must be able to read.
        started.append(("control", subprocess.Popen(["sleep", "60"], preexec_fn=as_user(uid))))
        processes = {name: proc.pid for name, proc in started}
        if xvfb:
            processes["page"] = wait_for("the page's process", lambda: page_processes(processes["window"]), 30)[0]
        # Each process hardens itself first thing; on a loaded machine its start alone can take
        # longer than a fixed pause, so wait (up to a limit) for what is checked.
        def hardened(pid):
            return core_limit(pid) == ["0", "0"] and os.stat(f"/proc/{pid}/status").st_uid == 0
        for name, pid in processes.items():
            if name != "control":
                try:
                    wait_for(f"the {name} to harden itself", lambda: hardened(pid), 20)
                except AssertionError:
                    pass
        ways = reader(uid, [(pid, first_address(pid)) for pid in processes.values()])
        for name, pid in processes.items():
            private = name != "control"
            if private:
                check(f"{name}: core limit (soft, hard)", core_limit(pid), ["0", "0"])
            check(f"{name}: owner of /proc/PID/status (0: not dumpable)", os.stat(f"/proc/{pid}/status").st_uid,
                  0 if private else uid)
            for way in WAYS:
                check(f"{name}: {way} by a reader of the same user", ways[str(pid)][way],
                      "refused" if private else "read")
        for name, proc in started:
            check(f"{name}: still running", proc.poll(), None)
    finally:
        for _, proc in started:
            proc.kill()
            proc.wait(10)
        if xvfb:
            xvfb.terminate()
            xvfb.wait(10)
        shutil.rmtree(home, ignore_errors=True)
    print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
