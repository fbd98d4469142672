"""What the renderer tests share in the device sandbox's private network:
the addresses, the media on a real HTTP server, the arbiter's policy and the
renderer library in a program of its own."""
import math
import os
import subprocess
import sys
import threading
import time
import urllib.request
import wave

IP = "192.168.50.2"
MAC = "02:00:c0:a8:32:02"
MEDIA = "/tmp/media"
PORT = 8765
BASE = f"http://{IP}:{PORT}"
RENDERER = "urn:schemas-upnp-org:device:MediaRenderer:1"
ARBITER = "/usr/data/arbiter.ini"
SINK_TYPES = ["audio/L16", "audio/mp3", "audio/x-mp3", "audio/mpeg", "audio/x-ms-wma", "audio/wma",
              "audio/mpeg3", "audio/wav", "audio/x-wav", "audio/ogg", "audio/x-ogg", "audio/musepack",
              "audio/x-musepack", "audio/flac", "audio/x-flac", "audio/ape", "audio/mp4",
              "audio/aiff", "audio/x-aiff", "audio/basic", "audio/x-wavpack", "audio/*",
              "application/octet-stream"]


def make_wav(path, seconds, freq, rate=4000):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(rate)
        n = int(seconds * rate)
        w.writeframes(bytes(int(128 + 60 * math.sin(2 * math.pi * freq * i / rate)) for i in range(n)))


def set_policy(policy):
    os.makedirs(os.path.dirname(ARBITER), exist_ok=True)
    with open(ARBITER, "w") as f:
        f.write(f"[arbiter]\npolicy={policy}\n")


class Media:
    """The test tracks on a static HTTP server that honours byte ranges:
    long.wav (11:40) and t1..t3.wav (2 s each). It notes every request."""

    LOG = "/tmp/media-requests.log"

    def __init__(self):
        os.makedirs(MEDIA, exist_ok=True)
        make_wav(f"{MEDIA}/long.wav", 700, 440)
        for i in (1, 2, 3):
            make_wav(f"{MEDIA}/t{i}.wav", 2, 300 + 100 * i)
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                          "media_server.py"), str(PORT), IP, MEDIA, self.LOG],
            stdout=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while True:
            try:
                urllib.request.urlopen(urllib.request.Request(f"{BASE}/t1.wav", method="HEAD"),
                                       timeout=1).close()
                break
            except OSError:
                if time.monotonic() > end:
                    self.close()
                    raise
                time.sleep(0.1)

    def requests(self):
        """Every request so far: (method, path), in order."""
        try:
            with open(self.LOG) as f:
                return [tuple(line.split()) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def close(self):
        self.proc.terminate()
        self.proc.wait()


class Probe:
    """The renderer library in a program of its own, one command a line."""

    @classmethod
    def started(cls, fallbacks=False):
        """One that hears the system's messages and runs a started renderer,
        with the application's fallback handlers when asked."""
        probe = cls()
        for command in ("listen", "fallbacks", "start") if fallbacks else ("listen", "start"):
            assert probe.cmd(command) == 0, command
        return probe

    def __init__(self):
        self.proc = subprocess.Popen(["render_probe"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()

    def wait_line(self, pred, timeout=10.0, start=0):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for i in range(start, len(self.lines)):
                    if pred(self.lines[i]):
                        return i, self.lines[i]
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no matching line in {self.lines[start:]}")
                self.cond.wait(left)

    def mark(self):
        with self.cond:
            return len(self.lines)

    def shows(self, text, start=0, timeout=10.0):
        """Whether a line holding text arrives (the reader thread may lag
        behind the answer the program gave)."""
        try:
            self.wait_line(lambda line: text in line, timeout, start)
            return True
        except TimeoutError:
            return False

    def has(self, text, start=0):
        with self.cond:
            return any(text in line for line in self.lines[start:])

    def count(self, text, start=0):
        with self.cond:
            return sum(1 for line in self.lines[start:] if line == text)

    def cmd(self, line, timeout=30.0):
        start = self.mark()
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        name = line.split(" ", 1)[0]
        _, got = self.wait_line(lambda s: s.startswith(f"= {name} "), timeout, start)
        return int(got.rsplit(" ", 1)[1])

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("terminate\nquit\n")
                self.proc.stdin.flush()
                self.proc.wait(15)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
