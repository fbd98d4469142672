#!/usr/bin/python3
"""The build's application file system image, build/appfs.img: what it holds,
for the machine the build is for, and the same bytes from a second run.

usage: appfs_test.py BUILDDIR"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
MKAPPFS = os.path.join(ROOT, "tools", "appfs", "mkappfs")
BUILD = None

EM_MIPS, EM_X86_64 = 8, 62


def cache(name):
    """A value of the build's CMakeCache.txt, or ""."""
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    return ""


def elf_header(path):
    """(class, data, machine) of an ELF file: class 1 is 32-bit, data 1 little-endian."""
    with open(path, "rb") as f:
        head = f.read(64)
    assert head[:4] == b"\x7fELF", path
    return head[4], head[5], struct.unpack_from("<H" if head[5] == 1 else ">H", head, 18)[0]


class Appfs(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="appfs-test.", dir=BUILD)
        self.image = os.path.join(BUILD, "appfs.img")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_same_bytes_from_a_second_run(self):
        # Laid out afresh at another time in another folder: the build's image
        # byte for byte.
        out = os.path.join(self.tmp, "appfs.img")
        r = subprocess.run(["python3", MKAPPFS, "--build", BUILD, "--out", out,
                            "--strip", cache("CMAKE_STRIP") or "strip"],
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out, "rb") as a, open(self.image, "rb") as b:
            self.assertTrue(a.read() == b.read())

    def test_holds_the_device_files_for_its_machine(self):
        # unsquashfs reads the image as the device's kernel would mount it.
        listing = subprocess.run(["unsquashfs", "-lls", self.image], capture_output=True,
                                 text=True, check=True).stdout
        for path in ("bin/jukebox", "bin/updater", "bin/nvinfo", "lib/libstatusmem.so",
                     "lib/librender.so", "lib/libupdater.so", "fs/fonts/hzk32.fnt",
                     "icons/bootlogo.png", "share/render/AVTransport.xml"):
            self.assertIn(" squashfs-root/" + path + "\n", listing)
        for line in listing.splitlines():
            self.assertIn(" root/root ", line)
            self.assertIn(" 1970-01-01 00:00 ", line)
        self.assertNotIn("sbin/", listing)  # the PC's stand-ins for the device's tools
        self.assertNotIn("netmgr_networks.ini", listing)  # the simulated radio's

        tree = os.path.join(self.tmp, "tree")
        subprocess.run(["unsquashfs", "-d", tree, self.image, "bin/jukebox"], check=True,
                       capture_output=True)
        jukebox = os.path.join(tree, "bin", "jukebox")
        # The machine the build is for: the device's for the cross build.
        want = elf_header(os.path.join(BUILD, "bin", "jukebox"))
        if "mipsel" in cache("CMAKE_TOOLCHAIN_FILE") + cache("CMAKE_CXX_COMPILER"):
            self.assertEqual(want, (1, 1, EM_MIPS))  # 32-bit, little-endian MIPS
        self.assertEqual(elf_header(jukebox), want)
        dyn = subprocess.run(["readelf", "-d", "-S", jukebox], capture_output=True,
                             text=True).stdout
        self.assertNotIn("PATH", dyn)  # no RPATH or RUNPATH into the build tree
        self.assertNotIn(".debug_info", dyn)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.realpath(sys.argv.pop(1))
    unittest.main()
