#!/usr/bin/python3
"""The settings screens of the front-panel program used from the web front
panel in a real headless Chromium, inside the device sandbox: every screen
reached by clicking the panel's keys, what the page shows matching the
framebuffer, a screenshot of the page kept for each, the settings written,
and the update view's restart after 21 clicks of Delete.
usage (inside the sandbox): setup_browser_test.py PANEL_TESTS_DIR"""

import base64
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


def pixel(data, x, y):
    i = (y * W + x) * 2
    return data[i] | data[i + 1] << 8


class Walk(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs("/usr/data", exist_ok=True)
        with open(INI, "w") as f:
            f.write("[system]\nlanguage=1\n[machname]\nnames=Study\n")
        os.makedirs("/mnt/usb/rootfs", exist_ok=True)
        with open("/mnt/usb/rootfs/zt.ver", "w") as f:
            f.write("[VERSION]\nMID=3\nSID=12\n")
        os.makedirs(SHOTS, exist_ok=True)
        cls.fb = Framebuffer()
        cls.panel = Panel()
        cls.browser = Browser()
        cls.prog = subprocess.Popen(["jukebox"], executable=JUKEBOX, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        cls.browser.get(cls.panel.url)
        ok = wait_until(lambda: cls.browser.js("return document.body.dataset.ready === '1' && window.panelFrames > 0"), 10)
        assert ok, "the page did not come up"
        # The home screen is drawn once the gauge's frame is there.
        frame = rgb565(128, 128, 128)
        assert wait_until(lambda: pixel(cls.fb.bytes(), 410, 28) == frame, 30), "no home screen"

    @classmethod
    def tearDownClass(cls):
        if cls.prog.poll() is None:
            cls.prog.terminate()
            cls.prog.wait(10)
        cls.browser.quit()
        cls.panel.stop()
        cls.fb.close()

    def settle(self):
        """The framebuffer once it has stopped changing."""
        last = self.fb.bytes()
        while True:
            time.sleep(0.3)
            now = self.fb.bytes()
            if now == last:
                return now
            last = now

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
        fb = self.click("enc_up")
        self.assertTrue(wait_until(lambda: ini("volume", "sub_boost") == "0.5", 5))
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
        self.click("delete", 20)
        self.assertIsNone(self.prog.poll())
        self.assertFalse(os.path.exists("/var/run/reboot.log"))
        self.browser.click("#key-delete")
        self.assertTrue(wait_until(lambda: self.prog.poll() is not None, 10), "no restart")
        self.assertEqual(self.prog.returncode, 255)
        with open("/var/run/reboot.log") as f:
            self.assertEqual(f.read(), "reboot jukebox\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
