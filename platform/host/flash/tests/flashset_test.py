#!/usr/bin/python3
"""The simulated device's lasting flash: a set made by flashset, used through
sim/devroot --flash by the device's own programs (nvinfo, updater, flash_erase).

usage: flashset_test.py BUILDDIR"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(HERE))))
DEVROOT = os.path.join(ROOT, "sim", "devroot")
BUILD = None


def device(flash, script, net=False):
    args = [DEVROOT, "--build", BUILD, "--flash", flash] + (["--net"] if net else [])
    return subprocess.run(args + ["--", "sh", "-c", script], capture_output=True, text=True, timeout=60)


class FlashSet(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="flashset-test.")
        self.flash = os.path.join(self.tmp, "flash")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def make(self, *opts):
        return subprocess.run([os.path.join(BUILD, "bin", "flashset"), self.flash, *opts],
                              capture_output=True, text=True, timeout=30)

    def test_nvinfo_reads_the_installed_version(self):
        self.assertEqual(self.make("--version", "2.3.4", "--url", "http://10.0.0.9:8000",
                                   "--product", "demo").returncode, 0)
        want = ("[nvimage]\ncurrent_version = v2.3.4\nupdate_version = v2.3.4\nupdate_flag = 0\n"
                "update_process = 0\nmethod = UPDATE_TIMES\nstorage = spinor\nlocation = /dev/mtdblock4\n"
                "product = demo\nurl = http://10.0.0.9:8000\n")
        # The private network brings a fresh sysfs: the erase sizes must survive it.
        for net in (False, True):
            with self.subTest(net=net):
                r = device(self.flash, "nvinfo; echo nvinfo=$?; updater -c; echo c=$?; "
                           "cat /sys/devices/virtual/mtd/mtd1/erasesize", net=net)
                self.assertEqual(r.stdout, want + "nvinfo=0\nc=255\n65536\n", r.stderr)

    def test_writes_last_across_runs(self):
        self.assertEqual(self.make().returncode, 0)
        image = os.path.join(self.flash, "mtdblock4")
        r = device(self.flash, "printf staged | dd of=/dev/mtdblock4 bs=1 seek=65536 conv=notrunc 2>/dev/null")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(image, "rb") as f:
            data = f.read()
        self.assertEqual(data[65536:65542], b"staged")
        self.assertEqual(len(data), 4 * 1024 * 1024)
        # The next boot sees it, and erases it as flash is erased.
        r = device(self.flash, "dd if=/dev/mtdblock4 bs=1 skip=65536 count=6 2>/dev/null; echo; "
                   "flash_erase /dev/mtd4 0 0 >/dev/null && dd if=/dev/mtdblock4 bs=1 skip=65536 count=6 "
                   "2>/dev/null | od -An -tx1")
        self.assertEqual(r.stdout.split("\n")[0], "staged", r.stderr)
        self.assertEqual(r.stdout.split("\n")[1].split(), ["ff"] * 6, r.stdout)

    def test_an_existing_set_is_kept(self):
        self.assertEqual(self.make("--version", "1.0.0").returncode, 0)
        with open(os.path.join(self.flash, "mtdblock1"), "rb") as f:
            before = f.read()
        r = self.make("--version", "9.9.9")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("holds a flash set already", r.stderr)
        with open(os.path.join(self.flash, "mtdblock1"), "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.realpath(sys.argv.pop(1))
    unittest.main()
