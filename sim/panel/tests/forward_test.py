#!/usr/bin/python3
"""A device sandbox with a private network, whose 127.0.0.1 the host cannot
reach: its panel listens on a Unix socket in a folder both sides see, and
panel-forward serves it on the host's loopback. Runs on the host.
usage: forward_test.py BUILD EVENTLOG"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import panelkit
from panelkit import FORWARD, PANEL, H, W, Program, http, wait_until

HERE = os.path.dirname(os.path.realpath(__file__))
DEVROOT = os.path.join(os.path.dirname(os.path.dirname(HERE)), "devroot")


def inside(folder, eventlog):
    """In the sandbox: a witness of the events, a pattern on the screen, and
    the panel on the shared socket."""
    fb = panelkit.Framebuffer()
    fb.fill(0, 0, W, H, 0x07E0)
    fb.fill(0, 0, 1, 1, 0xF800)
    fb.close()
    # The witness lives until its input closes: with the panel, which keeps
    # the pipe's other end across exec.
    r, w = os.pipe()
    os.set_inheritable(w, True)
    with open(os.path.join(folder, "events"), "w") as out:
        subprocess.Popen([eventlog], stdin=r, stdout=out)
    os.close(r)
    while not os.path.getsize(os.path.join(folder, "events")):
        time.sleep(0.02)
    os.execv(PANEL, [PANEL, "--unix", os.path.join(folder, "panel.sock")])


def read(path):
    with open(path) as f:
        return f.read()


class Forward(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="panel-fwd.", dir=BUILD)
        self.sock = os.path.join(self.folder, "panel.sock")
        self.forward = Program([FORWARD, "--port", "0", "--to", self.sock])
        self.url = self.forward.first.split(" at ", 1)[1]
        self.device = None

    def tearDown(self):
        if self.device and self.device.poll() is None:
            self.device.kill()
            self.device.wait()
        self.forward.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_the_host_uses_the_panel_of_a_sandbox_with_its_own_network(self):
        # Nothing behind the socket yet: the forwarder says so.
        self.assertEqual(http("GET", self.url)[0], 502)
        self.device = subprocess.Popen([DEVROOT, "--build", BUILD, "--net", "--", sys.executable,
                                        os.path.realpath(__file__), "--inside", self.folder, EVENTLOG])
        self.assertTrue(wait_until(lambda: http("GET", self.url)[0] == 200, 30, 0.1), "the panel did not come up")
        status, page = http("GET", self.url)
        self.assertIn(b"<canvas", page)
        # The whole screen comes through, byte for byte.
        status, body = http("GET", self.url + "frame?since=0")
        self.assertEqual(struct.unpack_from("<IHHHH", body)[1:], (0, 0, W, H))
        self.assertEqual(body[12:14], (0xF800).to_bytes(2, "little"))
        self.assertEqual(body[14:], (0x07E0).to_bytes(2, "little") * (W * H - 1))
        # A key sent from the host reaches a subscriber in the sandbox.
        self.assertEqual(http("POST", self.url + "key", {"code": 88, "value": 1})[0], 204)
        events = os.path.join(self.folder, "events")
        self.assertTrue(wait_until(lambda: "key 88 1" in read(events), 5))
        # The sandbox stops cleanly, the panel takes its socket away, and the
        # forwarder is back to saying that nothing runs.
        self.device.send_signal(signal.SIGTERM)
        self.assertEqual(self.device.wait(20), 0)
        self.assertFalse(os.path.exists(self.sock))
        self.assertEqual(http("GET", self.url)[0], 502)
        self.assertEqual(self.forward.stop(), 0)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--inside":
        inside(sys.argv[2], sys.argv[3])
    BUILD = os.path.realpath(sys.argv.pop(1))
    EVENTLOG = sys.argv.pop(1)
    unittest.main(verbosity=2)
