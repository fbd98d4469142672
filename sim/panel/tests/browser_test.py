#!/usr/bin/python3
"""The web front panel in a real headless Chromium, inside the device
sandbox: the screen drawn from /dev/fb0 and kept live without a reload, every
key as a button and on the PC keyboard reaching the event service, the media
buttons, the line of the amplifier and the power line kept live, and (when
the front-panel program is built) the home screen answering a key.
usage (inside the sandbox): browser_test.py EVENTLOG"""

import os
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import panelkit
from panelkit import H, W, Browser, EventLog, Framebuffer, Panel, rgb565, wait_until

EVENTLOG = sys.argv.pop(1)
JUKEBOX = os.path.join(os.environ.get("DEVROOT_BUILD", ""), "bin", "jukebox")


def setUpModule():
    global panel, events, fb, browser
    fb = Framebuffer()
    events = EventLog(EVENTLOG)
    panel = Panel()
    browser = Browser()


def tearDownModule():
    browser.quit()
    panel.stop()
    events.stop()
    fb.close()


def open_page():
    browser.get(panel.url)
    ok = wait_until(lambda: browser.js("return document.body.dataset.ready === '1' && window.panelFrames > 0"), 10)
    assert ok, "the page did not come up"


def canvas_shows(points, want, tolerance=0, timeout=5.0):
    """Waits until the canvas has the colours want at points; returns what it
    has in the end."""
    got = None

    def check():
        nonlocal got
        got = browser.pixels(points)
        return all(abs(a - b) <= tolerance for g, w in zip(got, want) for a, b in zip(g, w))

    wait_until(check, timeout, 0.02)
    return got


class Screen(unittest.TestCase):
    def test_the_page_shows_the_framebuffer(self):
        # Four quadrants of pure colours, and bands of arbitrary ones.
        fb.fill(0, 0, W // 2, H // 2, 0xF800)
        fb.fill(W // 2, 0, W // 2, H // 2, 0x07E0)
        fb.fill(0, H // 2, W // 2, H // 2, 0x001F)
        fb.fill(W // 2, H // 2, W // 2, H // 2, 0xFFFF)
        fb.fill(0, 470, W, 10, 0x0000)
        bands = [(32, 208, 200), (128, 208, 50), (112, 112, 130), (255, 128, 0)]
        for i, c in enumerate(bands):
            fb.fill(i * 100, 100, 100, 20, rgb565(*c))
        open_page()
        exact = {(10, 10): [255, 0, 0], (790, 10): [0, 255, 0], (10, 300): [0, 0, 255],
                 (790, 300): [255, 255, 255], (399, 239): [255, 0, 0], (400, 240): [255, 255, 255],
                 (400, 475): [0, 0, 0]}
        got = canvas_shows(list(exact), list(exact.values()))
        self.assertEqual(got, list(exact.values()))
        # 5 and 6 bits a channel: each within its step of the colour drawn.
        points = [(i * 100 + 50, 110) for i in range(len(bands))]
        for (r, g, b), (gr, gg, gb) in zip(bands, browser.pixels(points)):
            with self.subTest(color=(r, g, b)):
                self.assertLessEqual(abs(r - gr), 8)
                self.assertLessEqual(abs(g - gg), 4)
                self.assertLessEqual(abs(b - gb), 8)

    def test_changes_show_without_a_reload(self):
        fb.fill(0, 0, W, H, 0x0000)
        open_page()
        canvas_shows([(400, 240)], [[0, 0, 0]])
        browser.js("window.notReloaded = true")
        frames = browser.js("return window.panelFrames")
        # A small rectangle, then another one elsewhere right after it.
        fb.fill(300, 100, 40, 30, 0xF81F)
        written = time.time()
        inside = canvas_shows([(300, 100), (339, 129)], [[255, 0, 255]] * 2)
        took = browser.js("return window.panelDrawnAt") / 1000 - written
        self.assertEqual(inside, [[255, 0, 255]] * 2)
        fb.fill(600, 400, 10, 10, 0xFFE0)
        self.assertEqual(canvas_shows([(605, 405)], [[255, 255, 0]]), [[255, 255, 0]])
        # Nothing around them changed, and the page is the same page.
        around = [(299, 100), (340, 100), (300, 99), (300, 130), (599, 405), (610, 405)]
        self.assertEqual(browser.pixels(around), [[0, 0, 0]] * len(around))
        self.assertTrue(browser.js("return window.notReloaded === true"))
        self.assertGreater(browser.js("return window.panelFrames"), frames)
        print(f"\n  screen change seen by the page after {took * 1000:.0f} ms", file=sys.stderr)


class Keys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        open_page()
        cls.keys = browser.js("return fetch('/keys').then(r => r.json())")

    def test_every_button_sends_a_press_and_a_release(self):
        self.assertEqual(len(self.keys), 19)
        for key in self.keys:
            with self.subTest(key=key["label"]):
                label = browser.js("return document.getElementById(arguments[0]).textContent", "key-" + key["id"])
                self.assertIn(key["label"], label)
                mark = events.mark()
                browser.click("#key-" + key["id"])
                self.assertEqual(events.since(mark, 2), [("key", key["code"], 1), ("key", key["code"], 0)])

    def test_a_held_button_repeats_until_let_go(self):
        mark = events.mark()
        browser.hold("#key-delete", 0.9)
        got = events.since(mark, 3)
        # The release follows the repeats: on a slow (emulated) machine a
        # while after the third event.
        deadline = time.monotonic() + 5
        while got[-1:] != [("key", 25, 0)] and time.monotonic() < deadline:
            got = events.since(mark, len(got) + 1, timeout=deadline - time.monotonic(), settle=0)
        self.assertEqual(got[0], ("key", 25, 1))
        self.assertEqual(got[-1], ("key", 25, 0))
        self.assertGreaterEqual(len(got), 4)
        self.assertEqual(set(got[1:-1]), {("key", 25, 2)})

    def test_the_documented_pc_keys_send_their_codes(self):
        rows = browser.js("""return Array.from(document.querySelectorAll('#keymap tbody tr'))
            .map(tr => Array.from(tr.cells).map(td => td.textContent))""")
        self.assertEqual(len(rows), len(self.keys))
        for label, code, pc_keys in rows:
            for name in pc_keys.split(", "):
                with self.subTest(key=label, pc=name):
                    mark = events.mark()
                    browser.press(name.lower() if len(name) == 1 else name)
                    self.assertEqual(events.since(mark, 2), [("key", int(code), 1), ("key", int(code), 0)])

    def test_a_held_pc_key_repeats_and_is_let_go_when_the_page_loses_the_focus(self):
        repeat = """document.dispatchEvent(new KeyboardEvent('keydown',
                        {key: 'Delete', code: 'Delete', repeat: true, bubbles: true}))"""
        mark = events.mark()
        browser.keys(("down", "Delete"), release=False)
        browser.js(repeat)
        browser.js(repeat)
        browser.keys(("up", "Delete"))
        self.assertEqual(events.since(mark, 4), [("key", 25, 1), ("key", 25, 2), ("key", 25, 2), ("key", 25, 0)])
        # Held while the window loses the focus: released then, not again.
        mark = events.mark()
        browser.keys(("down", "ArrowUp"), release=False)
        browser.js("window.dispatchEvent(new Event('blur'))")
        self.assertEqual(events.since(mark, 2), [("key", 103, 1), ("key", 103, 0)])
        browser.keys(("up", "ArrowUp"))
        self.assertEqual(events.since(mark, 3, timeout=0.5), [("key", 103, 1), ("key", 103, 0)])

    def test_keys_with_ctrl_are_left_to_the_browser(self):
        mark = events.mark()
        browser.keys(("down", "\ue009"), ("down", "s"), ("up", "s"), ("up", "\ue009"))
        self.assertEqual(events.since(mark, 1, timeout=0.5), [])


class Media(unittest.TestCase):
    def test_buttons_take_the_media_out_and_put_them_back(self):
        open_page()
        for medium, mnt, notice in (("sdcard", "/mnt/sdcard", "tfcard"), ("usb", "/mnt/usb", "udisk")):
            with self.subTest(medium=medium):
                state = f"return document.getElementById('state-{medium}').textContent"
                self.assertTrue(wait_until(lambda: browser.js(state) == "inserted", 5))
                mark = events.mark()
                browser.click(f"#remove-{medium}")
                self.assertEqual(events.since(mark, 1), [("misc", notice, "plugout", 0, 0, 0, 0)])
                self.assertNotIn(mnt, mount_points())
                self.assertTrue(wait_until(lambda: browser.js(state) == "removed", 5))
                self.assertTrue(browser.js(f"return document.getElementById('remove-{medium}').disabled"))
                mark = events.mark()
                browser.click(f"#insert-{medium}")
                self.assertEqual(events.since(mark, 1), [("misc", notice, "plugin", 0, 0, 0, 0)])
                self.assertIn(mnt, mount_points())
                self.assertTrue(wait_until(lambda: browser.js(state) == "inserted", 5))


class Board(unittest.TestCase):
    NODES = {"/dev/tas5711": "volume 0\nboost 0\nmask 0\n", "/dev/gpio_pm": "power 1\n"}

    def set_nodes(self, amp, power):
        for (node, _), text in zip(self.NODES.items(), (amp, power)):
            with open(node, "w") as f:
                f.write(text)

    def tearDown(self):
        self.set_nodes(*self.NODES.values())

    def test_the_amplifier_line_follows_the_board(self):
        open_page()
        line = "return document.getElementById('board').textContent"
        steps = [
            (None, "amplifier: boost +0.0 dB, power on"),
            (("volume 0\nboost 2\nmask 0\n", "power 1\n"), "amplifier: boost +2.0 dB, power on"),
            (("volume 0\nboost -6\nmask 1\n", "power 0\n"), "amplifier: boost -6.0 dB, muted, power off"),
            (("", ""), "amplifier: none"),
        ]
        for nodes, want in steps:
            with self.subTest(want=want):
                if nodes:
                    self.set_nodes(*nodes)
                self.assertTrue(wait_until(lambda: browser.js(line) == want, 5), browser.js(line))


# Home-screen cells of the title bar: entries 0-4 at x = index * 80, the
# settings entry at 720-800; rows 0-77.
CELLS = [(i * 80, 80) for i in range(5)] + [(720, 80)]


def cell_prints():
    """One fingerprint per title-bar cell of what the page shows."""
    return browser.js("""
        const c = document.getElementById('screen').getContext('2d');
        return arguments[0].map(([x, w]) => {
            const d = c.getImageData(x, 0, w, 78).data;
            let h = 0;
            for (let i = 0; i < d.length; i++) h = (h * 31 + d[i]) >>> 0;
            return h;
        });
    """, [list(c) for c in CELLS])


@unittest.skipUnless(os.path.exists(JUKEBOX), f"the front-panel program is not built ({JUKEBOX})")
class HomeScreen(unittest.TestCase):
    def test_the_highlight_moves_with_the_keys(self):
        fb.fill(0, 0, W, H, 0x0000)
        # Started as the main command starts it, named jukebox.
        prog = subprocess.Popen(["jukebox"], executable=JUKEBOX, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            open_page()
            # Drawn once the title bar stops changing.
            last = [None]

            def settled():
                now = cell_prints()
                same = now == last[0] and any(browser.pixels([(40, 40)])[0])
                last[0] = now
                time.sleep(0.5)
                return same

            self.assertTrue(wait_until(settled, 30), "the home screen was not drawn")
            home = cell_prints()
            browser.click("#key-right")
            moved = wait_until(lambda: (lambda p: p if p[0] != home[0] and p[1] != home[1] else None)(cell_prints()),
                               5)
            self.assertTrue(moved, "the highlight did not leave entry 0 for entry 1")
            self.assertEqual(moved[2:], home[2:])
            browser.press("ArrowLeft")
            self.assertTrue(wait_until(lambda: cell_prints() == home, 5), "the highlight did not come back")
        finally:
            prog.terminate()
            try:
                prog.wait(10)
            except subprocess.TimeoutExpired:
                prog.kill()
                prog.wait()


def mount_points():
    with open("/proc/self/mountinfo") as f:
        return {line.split()[4] for line in f}


if __name__ == "__main__":
    unittest.main(verbosity=2)
