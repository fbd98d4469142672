"""What the panel's tests share: the panel itself, a subscriber of the event
service, the framebuffer file, and a small WebDriver client for Chromium."""

import json
import mmap
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.realpath(__file__))
PANEL = os.path.join(os.path.dirname(HERE), "panel")
FORWARD = os.path.join(os.path.dirname(HERE), "panel-forward")
W, H = 800, 480


def wait_until(pred, timeout, step=0.02):
    """pred()'s first true value, or None once timeout seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        v = pred()
        if v or time.monotonic() > deadline:
            return v
        time.sleep(step)


class Program:
    """A program whose first line of output says it is ready."""

    def __init__(self, argv, **kw):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, **kw)
        self.first = self.proc.stdout.readline().strip()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        return self.proc.returncode


class Panel(Program):
    def __init__(self, *args):
        super().__init__([PANEL, "--port", "0", *args])
        if "http://127.0.0.1:" not in self.first:
            raise RuntimeError("the panel did not start: " + self.first)
        self.url = self.first.split(" at ", 1)[1]


class EventLog:
    """Every event the event service delivers, as tuples ("key", code, value)
    and ("misc", name, type, v0, v1, v2, v3)."""

    def __init__(self, eventlog_path, out=None):
        self.events = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen([eventlog_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("eventlog did not subscribe")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            w = line.split()
            ev = tuple([w[0]] + [int(x) if x.lstrip("-").isdigit() else x for x in w[1:]])
            with self.cond:
                self.events.append(ev)
                self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.events)

    def since(self, mark, count, timeout=5.0, settle=0.3):
        """The events after mark once there are count of them (or the time is
        up), and after a short wait for any that should not be there."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.events) - mark < count and time.monotonic() < deadline:
                self.cond.wait(deadline - time.monotonic())
        time.sleep(settle)
        with self.cond:
            return self.events[mark:]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(10)


# ------------------------------------------------------------ framebuffer --

def rgb565(r, g, b):
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


class Framebuffer:
    """/dev/fb0 mapped shared, written the way the display code writes it."""

    def __init__(self, path="/dev/fb0"):
        self.f = open(path, "r+b")
        self.map = mmap.mmap(self.f.fileno(), W * H * 2)

    def fill(self, x, y, w, h, color):
        row = color.to_bytes(2, "little") * w
        for r in range(y, y + h):
            self.map[(r * W + x) * 2:(r * W + x + w) * 2] = row

    def bytes(self):
        return self.map[:]

    def close(self):
        self.map.close()
        self.f.close()


# -------------------------------------------------------------- HTTP --

def http(method, url, body=None, headers=None, timeout=20):
    """(status, body bytes) of one request; headers as given, nothing added
    but what urllib must."""
    data = None
    hdrs = dict(headers or {})
    if body is not None:
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        hdrs.setdefault("Content-Type", "application/json")
    req = urllib.request.Request(url, data=data, headers=hdrs, method=method)
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


# ---------------------------------------------------------- WebDriver --

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
# WebDriver's code points for keys that are not characters.
SPECIAL_KEYS = {"Enter": "\ue007", "Escape": "\ue00c", "Backspace": "\ue003", "Delete": "\ue017",
                "PageUp": "\ue00e", "PageDown": "\ue00f", "Home": "\ue011", "ArrowLeft": "\ue012",
                "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015", "Space": " "}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """Debian's Chromium, headless, driven through ChromeDriver."""

    def __init__(self):
        chromium = shutil.which("chromium")
        driver = shutil.which("chromedriver")
        if not chromium or not driver:
            raise RuntimeError("chromium and chromedriver are needed (Debian: chromium, chromium-driver)")
        self.profile = tempfile.mkdtemp(prefix="panel-browser.")
        port = free_port()
        self.driver = subprocess.Popen([driver, f"--port={port}"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{port}"
        if not wait_until(lambda: self._ready(), 20, 0.1):
            self.quit()
            raise RuntimeError("chromedriver did not start")
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + self.profile, "--window-size=1500,1100"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome",
                                                 "goog:chromeOptions": {"binary": chromium, "args": args}}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]

    def _ready(self):
        try:
            return self._call("GET", "/status", base_only=True)["ready"]
        except OSError:
            return False

    def _call(self, method, path, body=None, base_only=False):
        url = self.base + (path if base_only or path == "/session" else f"/session/{self.session}{path}")
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(url, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                reply = json.loads(r.read())
        except urllib.error.HTTPError as e:
            raise AssertionError(f"WebDriver {method} {path}: {e.read().decode(errors='replace')}")
        return reply.get("value", reply) if path != "/session" else reply["value"]

    def get(self, url):
        self._call("POST", "/url", {"url": url})

    def js(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find(self, css):
        return self._call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self._call("POST", f"/element/{self.find(css)}/click", {})

    def hold(self, css, seconds):
        """Presses the mouse on the element, holds it, lets it go."""
        el = {ELEMENT: self.find(css)}
        self._call("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": el, "x": 0, "y": 0},
                        {"type": "pointerDown", "button": 0},
                        {"type": "pause", "duration": int(seconds * 1000)},
                        {"type": "pointerUp", "button": 0}]}]})
        self._call("DELETE", "/actions")

    def keys(self, *steps, release=True):
        """Key actions: ("down", name) and ("up", name), names as KeyboardEvent.key.
        Without release, keys still down stay down for the next call."""
        acts = [{"type": "key" + kind.capitalize(), "value": SPECIAL_KEYS.get(name, name)} for kind, name in steps]
        self._call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": acts}]})
        if release:
            self._call("DELETE", "/actions")

    def press(self, name):
        self.keys(("down", name), ("up", name))

    def pixels(self, points):
        """[r, g, b] of the screen canvas at each (x, y)."""
        return self.js("""
            const c = document.getElementById('screen').getContext('2d');
            return arguments[0].map(([x, y]) => Array.from(c.getImageData(x, y, 1, 1).data.slice(0, 3)));
        """, [list(p) for p in points])

    def quit(self):
        try:
            if getattr(self, "session", None):
                self._call("DELETE", "")
        except (AssertionError, OSError):
            pass
        if self.driver.poll() is None:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
        shutil.rmtree(self.profile, ignore_errors=True)
