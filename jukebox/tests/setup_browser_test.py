#!/usr/bin/python3
"""The settings screens of the front-panel program used from the web front
panel in a real headless Chromium, inside the device sandbox with its own
network: every screen reached by the panel's keys (clicked, or the PC keys
that stand for them), what the page shows matching the framebuffer, a
screenshot of the page kept for each, the settings written, the bass boost
and the power keys reaching the amplifier and the power line (and the
page's line about them), Wi-Fi set up
against netmgrd's simulated radio (scan, password, join, access point), the
Bluetooth view opened and left, and the update view's restart when Delete is
held.
usage (inside the sandbox): setup_browser_test.py PANEL_TESTS_DIR"""

import base64
import hashlib
import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, sys.argv.pop(1))
from panelkit import H, W, Browser, Framebuffer, Panel, rgb565, wait_until

BUILD = os.environ.get("DEVROOT_BUILD", "")
JUKEBOX = os.path.join(BUILD, "bin", "jukebox")
SHOTS = os.path.join(BUILD, "screens", "setup-browser")
INI = "/usr/data/system.ini"
STATION = "/usr/data/wpa_supplicant.conf"
BT_SINK = "/var/run/orvan/bt_avk.sock"
OUT = "/tmp/jukebox.out"
AMP, POWER = "/dev/tas5711", "/dev/gpio_pm"
FONTS = "/usr/fs/fonts"
WHITE = 0xFFFF


def ini(section, key):
    """The value of key in section of the settings file, or None."""
    cur = None
    try:
        with open(INI) as f:
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    cur = line[1:-1]
                elif cur == section and "=" in line:
                    k, v = line.split("=", 1)
                    if k.strip() == key:
                        return v.strip()
    except OSError:
        pass
    return None


def node(path):
    """The state a board node holds: its text."""
    with open(path) as f:
        return f.read()


def pixel(data, x, y):
    i = (y * W + x) * 2
    return data[i] | data[i + 1] << 8


_glyphs = {}


def glyphs(size):
    """The program's ASCII font of a size (32 or 48): 16x32 or 24x48 cells,
    one bit a pixel, rows of whole bytes."""
    if size not in _glyphs:
        with open(os.path.join(FONTS, f"asc{size}.fnt"), "rb") as f:
            _glyphs[size] = f.read()
    return _glyphs[size]


def ink(text, size):
    """The pixels (dx, dy) the program inks for ASCII text in its font."""
    w = 16 if size == 32 else 24
    bpr, table = w // 8, glyphs(size)
    points = set()
    for n, c in enumerate(text.encode("ascii")):
        g = table[c * bpr * size:(c + 1) * bpr * size]
        for dy in range(size):
            for dx in range(w):
                if g[dy * bpr + dx // 8] & (0x80 >> (dx % 8)):
                    points.add((n * w + dx, dy))
    return points


def text_misses(fb, text, x, y, size=32, width=None, skip=lambda x, y: False):
    """Pixels of the box at (x, y) (the text's cells, or width wide) where the
    framebuffer is not white exactly where the text is inked (0: the text is
    there in white and nothing else white is)."""
    dots = ink(text, size)
    w = width if width is not None else len(text) * (16 if size == 32 else 24)
    bad = 0
    for dy in range(size):
        for dx in range(w):
            if not skip(x + dx, y + dy) and ((pixel(fb, x + dx, y + dy) == WHITE) != ((dx, dy) in dots)):
                bad += 1
    return bad


def region(fb, x1, y1, x2, y2):
    return [fb[(y * W + x1) * 2:(y * W + x2) * 2] for y in range(y1, y2)]


# The Wi-Fi list: seven rows of 43 pixels from y 139, the highlight in the
# column left of the names, the joined network's "C" before its signal.
def row_y(row):
    return 139 + 43 * row


def row_highlighted(fb, row):
    hi = rgb565(80, 80, 16)
    return all(pixel(fb, x, y) == hi for y in range(row_y(row) + 1, row_y(row) + 42) for x in range(210, 230))


def row_marked(fb, row):
    return text_misses(fb, "C", 730, row_y(row) + 6) == 0


# The soft keypad: each key's top-left corner, on the letter page (0) and the
# digit page (3); the selected key's face is yellow.
def key_corner(page, i):
    if page == 3:
        if i < 14:
            return 220 + 82 * (i % 7), 228 + 70 * (i // 7)
        return [220, 310, 380, 450, 570, 640, 710][i - 14], 368
    if i < 10:
        return 220 + 58 * i, 223
    if i < 19:
        return 250 + 58 * (i - 10), 278
    if i == 19:
        return 220, 333
    if i < 27:
        return 308 + 58 * (i - 20), 333
    return [722, 220, 308, 368, 426, 538, 596, 654, 712][i - 27], 333 if i == 27 else 388


def key_selected(fb, page, i):
    x, y = key_corner(page, i)
    return pixel(fb, x + 3, y + 3) == rgb565(224, 208, 80)


class Walk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs("/mnt/usb/rootfs", exist_ok=True)
        with open("/mnt/usb/rootfs/zt.ver", "w") as f:
            f.write("[VERSION]\nMID=3\nSID=12\n")
        os.makedirs(SHOTS, exist_ok=True)
        cls.fb = Framebuffer()
        cls.panel = Panel()
        cls.browser = Browser()
        cls.browser.get(cls.panel.url)
        ok = wait_until(lambda: cls.browser.js("return document.body.dataset.ready === '1' && window.panelFrames > 0"), 10)
        assert ok, "the page did not come up"

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.panel.stop()
        cls.fb.close()

    def setUp(self):
        """The program started afresh on a blank screen, at its home screen."""
        os.makedirs("/usr/data", exist_ok=True)
        with open(INI, "w") as f:
            f.write("[system]\nlanguage=1\n[machname]\nnames=Study\n")
        # The board as it comes up.
        for path, text in ((AMP, "volume 0\nboost 0\nmask 0\n"), (POWER, "power 1\n")):
            with open(path, "w") as f:
                f.write(text)
        self.fb.fill(0, 0, W, H, 0)
        with open(OUT, "w") as out:
            self.prog = subprocess.Popen(["jukebox"], executable=JUKEBOX, stdout=out, stderr=subprocess.STDOUT)
        # The home screen is drawn once the gauge's frame is there.
        frame = rgb565(128, 128, 128)
        self.assertTrue(wait_until(lambda: pixel(self.fb.bytes(), 410, 28) == frame, 30), "no home screen")

    def tearDown(self):
        if self.prog.poll() is None:
            self.prog.terminate()
            self.prog.wait(10)

    def wait_screen(self, what, pred, timeout=10):
        """The framebuffer once pred holds for it (and it has settled)."""
        ok = wait_until(lambda: pred(self.fb.bytes()), timeout, 0.05)
        self.assertTrue(ok, f"{what}: not on the screen")
        return self.settle()

    def settle(self):
        """The framebuffer once it has stopped changing."""
        last = self.fb.bytes()
        while True:
            time.sleep(0.3)
            now = self.fb.bytes()
            if now == last:
                return now
            last = now

    def board_shows(self, text):
        line = "return document.getElementById('board').textContent"
        self.assertTrue(wait_until(lambda: self.browser.js(line) == text, 5), self.browser.js(line))

    def click(self, key, times=1):
        for _ in range(times):
            self.browser.click("#key-" + key)
        return self.settle()

    def shot(self, name, fb):
        """Keeps the page's screenshot and checks the page shows the framebuffer."""
        points = [(x, y) for y in range(90, 440, 35) for x in range(215, 800, 45)]
        want = [[(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3]
                for p in (pixel(fb, x, y) for x, y in points)]

        def same():
            got = self.browser.pixels(points)
            return all(abs(a - b) <= 8 for g, w in zip(got, want) for a, b in zip(g, w))

        self.assertTrue(wait_until(same, 5), f"{name}: the page does not show the screen")
        png = base64.b64decode(self.browser._call("GET", "/screenshot"))
        path = os.path.join(SHOTS, name + ".png")
        with open(path, "wb") as f:
            f.write(png)
        print(f"screenshot {name}: {path}", flush=True)

    def test_every_settings_screen(self):
        fb = self.click("settings")
        self.shot("system-list", fb)

        self.click("down", 4)
        fb = self.click("enter")
        self.shot("settings-page", fb)
        self.assertEqual(pixel(fb, 535, 275), 0xFFFF, "the boost field")
        self.click("down", 2)
        fb = self.click("enc_up", 4)
        # The amplifier takes the level, which is then stored.
        self.assertTrue(wait_until(lambda: node(AMP) == "volume 0\nboost 2\nmask 0\n", 5), node(AMP))
        self.assertEqual(ini("volume", "sub_boost"), "2")
        self.board_shows("amplifier: boost +2.0 dB, power on")
        self.shot("settings-boost", fb)
        self.click("down")
        fb = self.click("enter")
        self.assertEqual(pixel(fb, 300, 120), rgb565(95, 111, 31), "the question")
        self.shot("settings-factory-question", fb)
        fb = self.click("enter")  # no
        self.assertNotEqual(pixel(fb, 300, 120), rgb565(95, 111, 31))
        self.assertEqual(ini("machname", "names"), "Study")
        self.click("left")

        self.click("up", 2)
        fb = self.click("enter")
        self.shot("device-name", fb)
        self.click("enter")  # "g"
        self.click("up", 2)
        fb = self.click("right")
        self.shot("device-name-ok", fb)
        self.click("enter")
        self.assertTrue(wait_until(lambda: ini("machname", "names") == "Studyg", 5))

        self.click("down", 3)
        fb = self.click("enter")
        self.shot("about", fb)
        self.click("return")

        self.click("up", 2)
        fb = self.click("enter")
        self.shot("update", fb)
        fb = self.click("enter")
        self.shot("update-found", fb)
        # Twenty clicks count up, key 24 starts again, and holding the
        # button restarts: its repeats count as presses.
        self.click("delete", 20)
        self.click("key24")
        self.assertIsNone(self.prog.poll())
        self.assertFalse(os.path.exists("/var/run/reboot.log"))
        self.browser.hold("#key-delete", 3.5)
        self.assertTrue(wait_until(lambda: self.prog.poll() is not None, 10), "no restart")
        self.assertEqual(self.prog.returncode, 255)
        with open("/var/run/reboot.log") as f:
            self.assertEqual(f.read(), "reboot jukebox\n")

    def test_power_keys_switch_the_power_line(self):
        with open(OUT, errors="replace") as f:
            self.assertNotIn("tas5711", f.read())
        self.board_shows("amplifier: boost +0.0 dB, power on")
        frame = rgb565(128, 128, 128)
        # Power management: standby with the line off. The power key: standby
        # alone, the line stays on.
        for key, standby in (("pm", "power 0\n"), ("power", "power 1\n")):
            with self.subTest(key=key):
                self.click(key)
                self.assertTrue(wait_until(lambda: node(POWER) == standby, 5), node(POWER))
                self.board_shows("amplifier: boost +0.0 dB, power " + ("off" if standby == "power 0\n" else "on"))
                self.shot(f"standby-{key}", self.fb.bytes())
                # On again: the boot logo, the line on, then the home screen.
                self.browser.click("#key-" + key)
                self.wait_screen("the boot logo", lambda fb: pixel(fb, 410, 28) != frame)
                self.assertEqual(node(POWER), "power 1\n")
                self.board_shows("amplifier: boost +0.0 dB, power on")
                self.wait_screen("the home screen", lambda fb: pixel(fb, 410, 28) == frame, 15)

    def canvas_shows(self, what, x, y, text, size=32):
        """The page's canvas has the text's ink in white at (x, y)."""
        points = sorted((x + dx, y + dy) for dx, dy in ink(text, size))

        def white():
            return all(min(p) >= 248 for p in self.browser.pixels(points))

        self.assertTrue(wait_until(white, 5), f"{what}: the page does not show {text!r}")

    def step(self, times):
        """PC arrow keys the page turns into the device's left or right key."""
        if times:
            name = "ArrowRight" if times > 0 else "ArrowLeft"
            self.browser.keys(*[(kind, name) for _ in range(abs(times)) for kind in ("down", "up")])

    def test_wifi_setup(self):
        net, psk = "Orvan-Home", "orvan-home-2024"
        self.click("settings")
        fb = self.click("enter")  # the system list's first entry
        self.assertEqual(pixel(fb, 240 + 90, 86), rgb565(67, 67, 255), "Net mode focused")
        self.assertEqual(text_misses(fb, "Conner by router, please ", 280, 156), 0, "the help text")
        self.shot("wifi-mode", fb)

        # Net mode: the simulated radio's scan, strongest first.
        self.browser.click("#key-enter")
        fb = self.wait_screen("the scan list", lambda fb: row_highlighted(fb, 0) and
                              text_misses(fb, net, 230, row_y(0) + 6) == 0)
        self.assertTrue(any(text_misses(fb, "Family Room TV", 230, row_y(r) + 6) == 0 for r in range(1, 7)),
                        "a name with blanks")
        for r in range(1, 7):
            self.assertFalse(row_highlighted(fb, r), r)
            self.assertFalse(row_marked(fb, r), r)
        self.assertFalse(row_marked(fb, 0), "joined before the password")
        self.canvas_shows("the scan list", 230, row_y(0) + 6, net)
        null_symbol = region(fb, 764, 445, 796, 477)
        self.shot("wifi-list", fb)

        # Its password on the keypad: the network's name above, "g" selected.
        self.browser.click("#key-enter")
        fb = self.wait_screen("the password view", lambda fb: key_selected(fb, 0, 14) and
                              text_misses(fb, net, 500 - len(net) * 12, 80, 48) == 0)
        self.shot("wifi-passwd", fb)

        # The keypad's selection moved by the PC's arrow keys, each character
        # taken by a click of Enter; the field shows one star a character,
        # the cursor blinking after them.
        cursor = lambda x, y: (x - 264) % 16 < 2  # noqa: E731
        stars = lambda n: lambda fb: text_misses(fb, "*" * n, 266, 128, 32, 628 - 266, cursor) == 0  # noqa: E731
        page, cur, typed = 0, 14, 0
        for i in [8, 3, 23, 10, 25, 32, 15, 8, 26, 2, 32, 29, 4, 2, 4, 6]:
            self.step(i - cur)
            self.wait_screen(f"key {i} selected", lambda fb: key_selected(fb, page, i))
            self.browser.click("#key-enter")
            if page == 0 and i == 29:  # the digit page, its Ret key selected
                page, cur = 3, 14
                self.wait_screen("the digit page", lambda fb: key_selected(fb, 3, 14))
                continue
            cur, typed = i, typed + 1
            fb = self.wait_screen(f"{typed} stars", stars(typed))
            if typed == 3:
                self.canvas_shows("the masked password", 266, 128, "***")
                self.shot("wifi-passwd-typed", fb)
        self.assertEqual(typed, len(psk))
        self.shot("wifi-passwd-full", fb)

        # ok: the station request with the key; once joined, the list again
        # with the network marked, the key kept only as its derived form.
        self.step(20 - cur)
        self.wait_screen("ok selected", lambda fb: key_selected(fb, 3, 20))
        self.browser.click("#key-enter")
        fb = self.wait_screen("the joined network", lambda fb: row_highlighted(fb, 0) and row_marked(fb, 0) and
                              text_misses(fb, net, 230, row_y(0) + 6) == 0, 20)
        self.assertFalse(any(row_marked(fb, r) for r in range(1, 7)))
        self.assertNotEqual(region(fb, 764, 445, 796, 477), null_symbol, "the link's symbol")
        self.assertTrue(wait_until(lambda: ini("netstatus", "netmode") == "1", 5), "station mode saved")
        key = hashlib.pbkdf2_hmac("sha1", psk.encode(), net.encode(), 4096, 32).hex()
        with open(STATION) as f:
            self.assertEqual(f.read(), f"network={{\n\tssid={net.encode().hex()}\n\tpsk={key}\n}}\n")
        self.canvas_shows("the joined network", 730, row_y(0) + 6, "C")
        self.shot("wifi-joined", fb)

        # Back to the mode screen, then access-point mode.
        self.click("return")
        fb = self.click("right")
        self.assertEqual(pixel(fb, 530 + 90, 86), rgb565(67, 67, 255), "AP mode focused")
        sta_symbol = region(fb, 764, 445, 796, 477)
        self.browser.click("#key-enter")
        fb = self.wait_screen("access-point mode",
                              lambda fb: text_misses(fb, "Network change to ap Mode ...", 4, 444) == 0)
        self.assertTrue(wait_until(lambda: ini("netstatus", "netmode") == "0", 5), "access-point mode saved")
        self.assertNotEqual(region(fb, 764, 445, 796, 477), sta_symbol, "the access-point symbol")
        self.shot("wifi-ap", fb)

        with open(OUT, errors="replace") as f:
            self.assertNotIn(psk, f.read(), "the password printed")

    def test_bluetooth_view(self):
        home = self.settle()
        self.click("right", 3)
        fb = self.wait_screen("the Bluetooth entry", lambda fb: text_misses(fb, "Bluetooth audio", 4, 444) == 0)
        self.assertFalse(os.path.exists(BT_SINK))
        self.shot("bluetooth-entry", fb)
        before = self.fb.bytes()

        # Opened: its one text, the sink started and its symbol in the status bar.
        text = "BT audio service enable"
        self.browser.click("#key-enter")
        self.assertTrue(wait_until(lambda: os.path.exists(BT_SINK), 10), "the sink did not come up")
        fb = self.wait_screen("the Bluetooth view", lambda fb: text_misses(fb, text, 400 - len(text) * 12, 200, 48) == 0)
        self.assertNotEqual(region(fb, 724, 445, 756, 477), region(before, 724, 445, 756, 477), "no symbol")
        self.canvas_shows("the Bluetooth view", 400 - len(text) * 12, 200, text, 48)
        self.shot("bluetooth", fb)

        # Left: home again, the sink stopped, the screen as before it opened.
        self.browser.click("#key-left")
        self.assertTrue(wait_until(lambda: not os.path.exists(BT_SINK), 10), "the sink is still up")
        fb = self.wait_screen("the home screen", lambda fb: region(fb, 0, 82, W, H) == region(before, 0, 82, W, H))
        self.assertEqual(region(fb, 0, 82, W, 440), region(home, 0, 82, W, 440))
        self.shot("bluetooth-left", fb)


if __name__ == "__main__":
    unittest.main(verbosity=2)
