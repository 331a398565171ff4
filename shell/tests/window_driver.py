"""Helpers for the window tests: a virtual display, WebKitGTK's WebDriver and the program's window.

A `Desktop` starts Xvfb on a display of its own, fresh XDG folders under a temporary HOME, a D-Bus
session bus and a WebKitWebDriver on a free port, so that several window tests can run at once.
WebKit ends a driver's session when the page's process ends; a desktop made with `attach=True`
starts the program itself and lets the driver attach to it, so that a new session (`reconnect`)
reaches the same program once the page is back.
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.request

SKIP = 77


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_display():
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen([xvfb, "-displayfd", str(write_fd), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        return None, None
    return proc, ":" + number


def start_session_bus(env):
    """A session bus for the desktop, as every desktop session has: without one, each process that
    asks for it (the toolkit's accessibility bridge, settings, WebKit's processes) first runs
    dbus-launch, which made the window's start about 75 ms slower than on a desktop."""
    daemon = shutil.which("dbus-daemon")
    if not daemon:
        return None, None
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen([daemon, "--session", "--nofork", f"--print-address={write_fd}"], pass_fds=(write_fd,),
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        address = f.readline().strip()
    if not address:
        proc.kill()
        proc.wait()
        return None, None
    return proc, address


def wait_for(what, probe, seconds=30):
    deadline = time.time() + seconds
    last = None
    while time.time() < deadline:
        try:
            last = probe()
            if last:
                return last
        except (RuntimeError, OSError) as e:
            last = e
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}: {last!r}")


def descendants(root):
    """The processes below `root`, from /proc."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(name))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


def page_processes(program):
    """The page processes (WebKitWebProcess, its name cut to 15 characters) below the program."""
    return [p for p in descendants(program) if command_name(p) == "WebKitWebProces"]


class Driver:
    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=30):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null")["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:500]!r}") from None

    def script(self, source, *args, asynchronous=False):
        kind = "async" if asynchronous else "sync"
        return self.call("POST", f"/session/{self.session}/execute/{kind}", {"script": source, "args": list(args)})

    def invoke(self, cmd, args=None):
        return self.script("""
            const [cmd, args, done] = arguments;
            window.__QUILLMAR_SHELL__.invoke(cmd, args).then(
                (ok) => done({ok}), (err) => done({err: String(err)}));""", cmd, args or {}, asynchronous=True)

    # Elements, found by CSS selector and used through the driver's own input events.
    def find(self, css, seconds=15):
        found = wait_for(css, lambda: self.call("POST", f"/session/{self.session}/elements",
                                                {"using": "css selector", "value": css}), seconds)
        return found[0][self.ELEMENT]

    def on_element(self, what, find, act, seconds=15):
        """Runs `act` on the element that `find` gives, finding it again while the page replaces it
        in between (a render under load): WebDriver then answers "stale element reference"."""
        deadline = time.time() + seconds
        while True:
            element = find()
            try:
                return act(element)
            except RuntimeError as e:
                if "stale element reference" not in str(e) or time.time() > deadline:
                    raise
                print(f"note: {what} was replaced before it was used; found again", flush=True)

    def element_call(self, element, action, body=None):
        path = f"/session/{self.session}/element/{element}/{action}"
        return self.call("GET", path) if body is None else self.call("POST", path, body)

    def click(self, css, seconds=15):
        def act(element):
            # Not through wait_for, which would wait out a stale element instead of finding it again.
            deadline = time.time() + seconds
            while not self.element_call(element, "enabled"):
                if time.time() > deadline:
                    raise AssertionError(f"timed out waiting for {css} enabled")
                time.sleep(0.2)
            self.element_call(element, "click", {})
        self.on_element(css, lambda: self.find(css, seconds), act, seconds)

    def type(self, css, text):
        self.on_element(css, lambda: self.find(css), lambda e: self.element_call(e, "value", {"text": text}))

    def click_text(self, css, text, seconds=15):
        """Clicks the first element matching `css` whose text contains `text`."""
        def find():
            return wait_for(f"{css} with {text!r}", lambda: self.script(
                "return [...document.querySelectorAll(arguments[0])].find(e => e.textContent.includes(arguments[1]))"
                " ?? null", css, text), seconds)[self.ELEMENT]
        self.on_element(f"{css} with {text!r}", find, lambda e: self.element_call(e, "click", {}), seconds)

    def replace(self, css, text):
        """Replaces a field's text as a user would: Control+A, then the new text typed over it."""
        self.type(css, "\ue009a")  # the modifier is released at the end of each call
        self.type(css, text)

    def page_load(self):
        """The current page load's time origin: a new number once the page has been loaded afresh."""
        return self.script("return performance.timeOrigin")

    def wait_fresh_lock_screen(self, previous_load, seconds=30):
        """Waits until the page has been loaded afresh after `previous_load` and shows the lock
        screen: the shell replaces the page's process whenever the vault locks."""
        wait_for("a fresh page with the lock screen", lambda: self.script(
            "return performance.timeOrigin !== arguments[0] && !!document.querySelector('#root [data-screen=lock]')",
            previous_load), seconds)

    def lock_by(self, action):
        """Locks the vault by `action` (a click or a call) and waits for the fresh lock screen. The
        driver's command may fail when the page's process goes before it has answered."""
        previous = self.page_load()
        result = None
        try:
            result = action()
        except RuntimeError:
            pass
        self.wait_fresh_lock_screen(previous)
        return result

    def text(self, css):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def page_screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.call("GET", f"/session/{self.session}/screenshot")))


class Desktop:
    """Xvfb, a temporary HOME with its XDG folders, and a WebDriver; `start()` opens the window."""

    def __init__(self, program, prefix, attach=False, env=None):
        self.program = program
        self.xvfb, self.display = start_display()
        self.home = self.env = self.bus = self.driver_proc = self.driver = self.program_proc = None
        self.target = None
        if not self.xvfb:
            return
        self.home = tempfile.mkdtemp(prefix=prefix)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/config",
                        XDG_DATA_HOME=f"{self.home}/data", XDG_CACHE_HOME=f"{self.home}/cache", GDK_BACKEND="x11",
                        **(env or {}))
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.bus, address = start_session_bus(self.env)
        if address:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        port = free_port()
        driver_args = [shutil.which("WebKitWebDriver"), f"--port={port}"]
        if attach:
            self.target = f"127.0.0.1:{free_port()}"
            driver_args.append(f"--target={self.target}")
        self.driver_proc = subprocess.Popen(driver_args, env=self.env, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
        self.driver = Driver(port)
        self.caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--automation"]}}}}

    def start(self):
        if self.target:
            # The program's remote inspector, which the driver attaches to, on the port chosen above.
            self.program_proc = subprocess.Popen([self.program, "--automation"],
                                                 env=dict(self.env, WEBKIT_INSPECTOR_SERVER=self.target),
                                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the driver", lambda: self.driver.call("GET", "/status", timeout=2)["ready"], 15)
        self.reconnect()

    def session_ended(self):
        try:
            self.driver.call("GET", f"/session/{self.driver.session}/url", timeout=10)
            return False
        except RuntimeError as e:
            return "invalid session id" in str(e)

    def reconnect(self):
        """A new session once WebKit has ended the last one (as it does when the page's process
        ends); attached, it reaches the same program."""
        if self.driver.session:
            wait_for("the last session to end", self.session_ended, 30)
        self.driver.session = wait_for("a session", lambda: self.driver.call(
            "POST", "/session", self.caps, timeout=60)["sessionId"], 60)

    def restart(self):
        self.driver.call("DELETE", f"/session/{self.driver.session}", timeout=30)
        if self.program_proc:
            self.stop_program()
            self.start()
            return
        self.driver.session = self.driver.call("POST", "/session", self.caps, timeout=60)["sessionId"]

    def stop_program(self):
        self.program_proc.terminate()
        try:
            self.program_proc.wait(10)
        except subprocess.TimeoutExpired:
            self.program_proc.kill()
            self.program_proc.wait(10)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=15).stdout

    def windows(self):
        return self.xdotool("search", "--onlyvisible", "--class", "quillmar").split()

    def new_window(self, known):
        """The newest of the program's windows that is not in `known`, waited for."""
        return wait_for("a dialog", lambda: [w for w in self.windows() if w not in known], 15)[-1]

    def answer_picker(self, known, path=None, location_bar=True):
        """Answers the file chooser that opened after `known` was taken: with `path` typed (in the
        location bar of an open picker, over the proposed name of a save picker), or as proposed."""
        self.xdotool("windowfocus", "--sync", self.new_window(known))
        time.sleep(0.3)
        if path is not None:
            self.xdotool("key", "ctrl+l" if location_bar else "ctrl+a")
            time.sleep(0.3)
            self.xdotool("type", "--delay", "10", path)
            time.sleep(0.3)
        self.xdotool("key", "Return")

    def screenshot(self, shot, seconds=20):
        """The screen as X shows it, once the window has painted (more than a few colours)."""
        if not os.path.exists("/usr/bin/import"):
            return False

        def painted():
            subprocess.run(["/usr/bin/import", "-display", self.display, "-window", "root", shot], check=True,
                           env=self.env)
            colours = subprocess.run(["/usr/bin/convert", shot, "-format", "%k", "info:"], check=True,
                                     capture_output=True, text=True).stdout
            return int(colours) > 64
        return wait_for("the window painted", painted, seconds)

    def close(self):
        if self.driver and self.driver.session:
            try:
                self.driver.call("DELETE", f"/session/{self.driver.session}", timeout=10)
            except Exception:
                pass
        if self.program_proc:
            self.stop_program()
        for proc in (self.driver_proc, self.bus):
            if proc:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(10)
        if self.home:
            shutil.rmtree(self.home, ignore_errors=True)


class Checks:
    """Named comparisons, printed one a line; `failures` lists those that did not hold."""

    def __init__(self):
        self.failures = []

    def __call__(self, name, got, want):
        ok = got == want
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {got!r}" + ("" if ok else f" (expected {want!r})"), flush=True)
        if not ok:
            self.failures.append(name)
        return ok

    def finish(self):
        """The closing line that counts the test as one, and its exit code."""
        print(f"{0 if self.failures else 1} passed, {1 if self.failures else 0} failed")
        return 1 if self.failures else 0


def run_in_english(desktop, failed_shot, body):
    """Opens the window on the welcome screen in English (the language told through its stored
    setting) and runs `body(check)`. An exception fails the run, with a screenshot at
    `failed_shot`; the desktop is always closed. Prints the summary line; returns the exit code."""
    check = Checks()
    try:
        desktop.start()
        driver = desktop.driver
        # The welcome screen of the page loaded again, not of the one still showing before the reload.
        first = driver.page_load()
        driver.script("localStorage.setItem('quillmar.lang', 'en'); location.reload(); return true;")
        driver.wait_fresh_lock_screen(first)
        wait_for("the welcome screen", lambda: driver.script("return !!document.querySelector('.unlock .panel')"), 30)
        body(check)
    except Exception as e:  # report and fail; the cleanup below always runs
        print(f"FAIL {type(e).__name__}: {e}")
        check.failures.append("run")
        try:
            desktop.screenshot(failed_shot, 5)
        except Exception:
            pass
    finally:
        desktop.close()
    return check.finish()
