#!/usr/bin/python3
"""The panel's HTTP interface inside the device sandbox, with the real event
service: the screen updates it reports, the keys and media notices it sends,
the amplifier's and power line's state it shows, and the requests it refuses.
usage (inside the sandbox): server_test.py EVENTLOG BOARDCTL"""

import http.client
import json
import os
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import panelkit
from panelkit import H, W, EventLog, Framebuffer, Panel, http as request

EVENTLOG = sys.argv.pop(1)
BOARDCTL = sys.argv.pop(1)

# The keys every part of the front-panel program relies on.
DEVICE_KEYS = {116, 48, 60, 37, 67, 68, 105, 106, 103, 108, 88, 59, 1, 87, 63, 64, 16, 25, 24}


def setUpModule():
    global panel, events, fb
    fb = Framebuffer()
    events = EventLog(EVENTLOG)
    panel = Panel()


def tearDownModule():
    panel.stop()
    events.stop()
    fb.close()


def frame(since, wait=5):
    status, body = request("GET", f"{panel.url}frame?since={since}&wait={wait}")
    assert status == 200, status
    version, x, y, w, h = struct.unpack_from("<IHHHH", body)
    assert len(body) == 12 + w * h * 2, (len(body), w, h)
    return version, (x, y, w, h), body[12:]


def region(data, rect):
    x, y, w, h = rect
    return b"".join(data[((y + r) * W + x) * 2:((y + r) * W + x + w) * 2] for r in range(h))


class Screen(unittest.TestCase):
    def test_whole_screen_first_then_only_the_changed_rectangle(self):
        fb.fill(0, 0, W, H, panelkit.rgb565(10, 20, 30))
        fb.fill(0, 0, 1, 1, 0xFFFF)  # the first pixel, so a stale frame cannot pass
        time.sleep(0.2)
        version, rect, pixels = frame(0)
        self.assertEqual(rect, (0, 0, W, H))
        self.assertEqual(pixels, fb.bytes())
        # Each change is reported as the smallest rectangle holding it.
        cases = [((313, 101, 47, 29), 0xF800),   # inside
                 ((0, 0, 1, 1), 0x07E0),         # the top-left pixel
                 ((799, 479, 1, 1), 0x001F),     # the bottom-right pixel
                 ((0, 240, W, 3), 0x1234),       # full rows
                 ((5, 0, 2, H), 0x4321)]         # full columns
        for want, color in cases:
            with self.subTest(rect=want):
                fb.fill(*want, color)
                # Let the panel see the whole fill: one caught half-way is
                # reported in two steps, and their union is asked for here.
                time.sleep(0.15)
                version2, rect, pixels = frame(version)
                self.assertGreater(version2, version)
                self.assertEqual(rect, want)
                self.assertEqual(pixels, region(fb.bytes(), want))
                version = version2

    def test_a_client_behind_by_several_changes_gets_their_union(self):
        version, _, _ = frame(0)
        fb.fill(100, 50, 10, 10, 0x1111)
        wait = panelkit.wait_until(lambda: frame(version, 0)[0] > version, 5)
        self.assertTrue(wait)
        fb.fill(400, 300, 20, 5, 0x2222)
        self.assertTrue(panelkit.wait_until(lambda: frame(version, 0)[0] >= version + 2, 5))
        _, rect, pixels = frame(version)
        self.assertEqual(rect, (100, 50, 320, 255))
        self.assertEqual(pixels, region(fb.bytes(), rect))

    def test_no_change_answers_empty_and_an_unknown_version_the_whole_screen(self):
        version, _, _ = frame(0)
        start = time.monotonic()
        self.assertEqual(frame(version, 0.5)[:2], (version, (0, 0, 0, 0)))
        self.assertGreaterEqual(time.monotonic() - start, 0.4)  # it did wait
        for since in (version + 1000, -1, 0):  # a panel restarted under the page, or garbage
            with self.subTest(since=since):
                self.assertEqual(frame(since)[1], (0, 0, W, H))


class Listening(unittest.TestCase):
    def test_only_the_loopback_address_127_0_0_1_answers(self):
        port = int(panel.url.rstrip("/").rsplit(":", 1)[1])
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            pass
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.2", port), timeout=5)


class Keys(unittest.TestCase):
    def test_the_key_table_has_every_device_key_once(self):
        status, body = request("GET", panel.url + "keys")
        keys = json.loads(body)
        codes = [k["code"] for k in keys]
        self.assertEqual(sorted(codes), sorted(DEVICE_KEYS))
        pc = [p for k in keys for p in k["pc"]]
        self.assertEqual(len(pc), len(set(pc)), "a PC key sends two codes")
        self.assertTrue(all(k["label"] for k in keys))

    def test_key_events_reach_subscribers_in_order(self):
        mark = events.mark()
        sent = [(106, 1), (106, 0), (25, 1), (25, 2), (25, 2), (25, 0), (116, 1), (116, 0)]
        for code, value in sent:
            self.assertEqual(request("POST", panel.url + "key", {"code": code, "value": value})[0], 204)
        self.assertEqual(events.since(mark, len(sent)), [("key", c, v) for c, v in sent])

    def test_refused_requests_send_nothing(self):
        url = panel.url
        good = {"Content-Type": "application/json"}
        cases = [
            ("not a panel key", "key", {"code": 2, "value": 1}, good, 400),
            ("value out of range", "key", {"code": 106, "value": 3}, good, 400),
            ("code as text", "key", {"code": "106", "value": 1}, good, 400),
            ("value as boolean", "key", {"code": 106, "value": True}, good, 400),
            ("not an object", "key", [106, 1], good, 400),
            ("not JSON", "key", b"code=106", good, 400),
            ("form post", "key", b'{"code": 106, "value": 1}', {"Content-Type": "text/plain"}, 403),
            ("other site", "key", {"code": 106, "value": 1}, {**good, "Origin": "http://example.org"}, 403),
            ("unknown medium", "media", {"medium": "cdrom", "action": "remove"}, good, 400),
            ("unknown action", "media", {"medium": "sdcard", "action": "eject"}, good, 400),
            ("unknown path", "reboot", {}, good, 404),
        ]
        mark = events.mark()
        for name, path, body, headers, want in cases:
            with self.subTest(name):
                self.assertEqual(request("POST", url + path, body, headers)[0], want)
        # A name that is not this machine (DNS rebinding) and a body too long.
        host, port = url.split("//")[1].rstrip("/").split(":")
        for name, hdrs, body, want in [("foreign host", {"Host": "attacker.example:" + port}, b"{}", 403),
                                       ("long body", {"Host": "127.0.0.1"}, b"{" + b" " * 5000 + b"}", 413)]:
            with self.subTest(name):
                c = http.client.HTTPConnection(host, int(port), timeout=10)
                c.request("POST", "/key", body, {"Content-Type": "application/json", **hdrs})
                self.assertEqual(c.getresponse().status, want)
                c.close()
        self.assertEqual(events.since(mark, 1, timeout=0.5), [])


class Media(unittest.TestCase):
    def test_remove_and_insert_move_the_mount_and_send_the_notice(self):
        for medium, mnt, notice in (("sdcard", "/mnt/sdcard", "tfcard"), ("usb", "/mnt/usb", "udisk")):
            with self.subTest(medium=medium):
                mark = events.mark()
                status, body = request("POST", panel.url + "media", {"medium": medium, "action": "remove"})
                self.assertEqual(status, 200)
                self.assertEqual(json.loads(body)[medium], "removed")
                self.assertNotIn(mnt, mount_points())
                # Taking out what is not there fails and tells nobody.
                self.assertEqual(request("POST", panel.url + "media", {"medium": medium, "action": "remove"})[0],
                                 409)
                status, body = request("POST", panel.url + "media", {"medium": medium, "action": "insert"})
                self.assertEqual(status, 200)
                self.assertIn(mnt, mount_points())
                self.assertEqual(json.loads(request("GET", panel.url + "media")[1])[medium], "inserted")
                self.assertEqual(events.since(mark, 2), [("misc", notice, "plugout", 0, 0, 0, 0),
                                                         ("misc", notice, "plugin", 0, 0, 0, 0)])


AMP, POWER = "/dev/tas5711", "/dev/gpio_pm"
POWERED_UP = {AMP: "volume 0\nboost 0\nmask 0\n", POWER: "power 1\n"}


class Board(unittest.TestCase):
    def tearDown(self):
        for node, text in POWERED_UP.items():
            with open(node, "w") as f:
                f.write(text)

    def board(self):
        status, body = request("GET", panel.url + "board")
        self.assertEqual(status, 200)
        return json.loads(body)

    def test_the_state_the_drivers_keep_in_the_nodes(self):
        self.assertEqual(self.board(), {"volume": 0, "boost": 0, "mask": 0, "power": 1}, "as the board comes up")
        # The platform's stand-ins answer the requests, as in the program.
        for node, req, value in ((AMP, 15, -2), (AMP, 19, 1), (POWER, 11, 0)):
            r = subprocess.run([BOARDCTL, node, str(req), str(value)], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.board(), {"volume": 0, "boost": -2, "mask": 1, "power": 0})
        # What cannot be read is null; the rest is still shown.
        with open(AMP, "w") as f:
            f.write("volume 3\nboost x\n")
        open(POWER, "w").close()
        self.assertEqual(self.board(), {"volume": 3, "boost": None, "mask": None, "power": None})


def mount_points():
    with open("/proc/self/mountinfo") as f:
        return {line.split()[4] for line in f}


if __name__ == "__main__":
    unittest.main(verbosity=2)
