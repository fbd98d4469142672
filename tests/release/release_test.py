#!/usr/bin/python3
"""Releases from making to installing: a release tree of the build's appfs
image made by tools/mkrelease, and the real updater installing it over real HTTP on
the simulated device's flash (a flash set made by flashset, bound by
sim/devroot --flash), one boot after another.

usage: release_test.py BUILDDIR"""

import hashlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEVROOT = os.path.join(ROOT, "sim", "devroot")
MKRELEASE = os.path.join(ROOT, "tools", "mkrelease", "mkrelease")
BUILD = None

# Inside the device: the saved network the updater's station mode joins, the
# release key, the update server on the device's update address, then the
# boots: "updater -p" once, "updater -u" while an update is in progress (each
# run ends in the reboot stand-in, which ends the updater).
BOOTS = r"""
printf 'network={\n\tssid=436166652d4775657374\n\tkey_mgmt=NONE\n}\n' > /usr/data/wpa_supplicant.conf
if [ -n "$KEY" ]; then mkdir -p /usr/share/updater && cp "$KEY" /usr/share/updater/update.pub; fi
python3 -m http.server --bind 127.0.0.1 --directory "$WWW" 8080 > /tmp/www.log 2>&1 &
for i in $(seq 100); do wget -q -O /dev/null http://127.0.0.1:8080/ && break; sleep 0.1; done
updater -p; echo "p=$?"
n=0
while updater -c && [ $n -lt 6 ]; do updater -u; echo "u=$?"; n=$((n+1)); done
nvinfo
"""


def slurp(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def md5(data):
    return hashlib.md5(data).hexdigest()


def noise(seed, n):
    return random.Random(seed).randbytes(n)


class Device:
    """A flash set of one storage kind in a folder of its own."""

    def __init__(self, tmp, storage, version="1.0.0"):
        os.makedirs(tmp, exist_ok=True)
        self.dir = os.path.join(tmp, "flash-" + storage)
        r = subprocess.run([os.path.join(BUILD, "bin", "flashset"), self.dir, "--storage", storage,
                            "--version", version], capture_output=True, text=True, timeout=30)
        assert r.returncode == 0, r.stderr
        self.layout = os.path.join(self.dir, "layout")
        self.parts = {}
        for line in slurp(self.layout).splitlines():
            w = line.split()
            if w and w[0] == "mtd":
                self.parts[w[4]] = ("/dev/mtdblock" + w[1], os.path.join(self.dir, "mtdblock" + w[1]))

    def image(self, name):
        with open(self.parts[name][1], "rb") as f:
            return f.read()

    def fill(self, name, byte):
        size = len(self.image(name))
        with open(self.parts[name][1], "wb") as f:
            f.write(bytes([byte]) * size)

    def run(self, script, www, key="", opts=(), env=None):
        env = dict(os.environ, WWW=www, KEY=key, **(env or {}))
        return subprocess.run([DEVROOT, "--build", BUILD, "--net", "--flash", self.dir, *opts,
                               "--", "sh", "-c", script], capture_output=True, text=True,
                              timeout=600, env=env)


class Release(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="release-test.", dir=BUILD)
        self.www = os.path.join(self.tmp, "www")
        self.key = os.path.join(self.tmp, "release.key")
        self.pub = os.path.join(self.tmp, "release.pub")
        subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", self.key], check=True,
                       capture_output=True)
        subprocess.run(["openssl", "pkey", "-in", self.key, "-pubout", "-out", self.pub], check=True,
                       capture_output=True)
        self.files = {}
        for name, size in (("kernel", 1500000), ("updater", 300000), ("uboot", 100000)):
            path = os.path.join(self.tmp, name + ".img")
            with open(path, "wb") as f:
                f.write(noise(name, size))
            self.files[name] = path
        self.files["appfs"] = os.path.join(BUILD, "appfs.img")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def mkrelease(self, device, storage, method, names, version="1.1.0", extra=(), out=None):
        args = [MKRELEASE, out or self.www, "--version", version, "--storage", storage,
                "--method", method, "--layout", device.layout, "--key", self.key,
                "--updsign", os.path.join(BUILD, "bin", "updsign"), *extra]
        args += ["%s=%s" % (n, self.files[n]) for n in names]
        return subprocess.run(args, capture_output=True, text=True, timeout=60)

    def test_installed_by_the_updater_byte_for_byte(self):
        cases = [("spinor", "times", ["appfs", "kernel", "updater", "uboot"]),
                 ("spinand", "once", ["appfs", "kernel", "updater"]),
                 ("spinor", "times", ["appfs"])]  # the application alone
        for i, (storage, method, names) in enumerate(cases):
            with self.subTest(storage=storage, names=names):
                shutil.rmtree(self.www, ignore_errors=True)
                dev = Device(os.path.join(self.tmp, str(i)), storage)
                untouched = {n: dev.image(n) for n in ("kernel", "updater", "uboot")}
                r = self.mkrelease(dev, storage, method, names)
                self.assertEqual(r.returncode, 0, r.stderr)
                listing = slurp(os.path.join(self.www, "player", "v1.1.0", "filelist.ini"))
                for n in names:
                    data = slurp(self.files[n], "rb")
                    self.assertIn("[%s]\nmd5=%s\ntarget=%s\nsize=%d\n"
                                  % (n, md5(data), dev.parts[n][0], len(data)), listing)
                r = dev.run(BOOTS, self.www, self.pub)
                out = r.stdout + r.stderr
                if os.environ.get("RELEASE_TEST_SHOW"):
                    print(out)
                self.assertIn("p=143", r.stdout, out)  # -p ended in a reboot
                self.assertIn("release signature check pass.", r.stdout, out)
                self.assertIn("current_version = v1.1.0\nupdate_version = v1.1.0\nupdate_flag = 0\n"
                              "update_process = 4\n", r.stdout, out)
                for n in ("appfs", "kernel", "updater", "uboot"):
                    part = dev.image(n)
                    if n not in names:
                        self.assertEqual(part, untouched[n], n)
                        continue
                    data = slurp(self.files[n], "rb")
                    self.assertEqual(part[:len(data)], data, n)
                    # Beyond the file: erased flash, as the partition was erased whole.
                    self.assertEqual(part[len(data):], b"\xff" * (len(part) - len(data)), n)

    def test_device_updates_itself_at_start_up(self):
        # The simulated device's start-up (sim/boot) until it starts the front
        # panel: a release on the USB disk is installed after a restart asked
        # for on the front panel (the update view), not on any start; a
        # release tree given to it is asked at every start.
        boots = r"""
[ -n "$NONET" ] || printf 'network={\n\tssid=436166652d4775657374\n\tkey_mgmt=NONE\n}\n' \
  > /usr/data/wpa_supplicant.conf
mkdir -p /usr/share/updater && cp "$KEY" /usr/share/updater/update.pub
[ -n "$ASKED" ] && echo "reboot jukebox" > /var/run/reboot.log
%s/sim/boot $RELEASE; rc=$?
echo "boot=$rc"
nvinfo
""" % ROOT
        cases = [("medium, restart asked for", "1", False, "1.1.0", ""),
                 ("medium, plain start", "", False, "1.0.0", ""),
                 ("release tree", "", True, "1.1.0", ""),
                 # No saved network: an update begun would wait in its stages.
                 ("release tree, no Wi-Fi saved", "", True, "1.0.0", "1")]
        for i, (what, asked, tree, want, nonet) in enumerate(cases):
            with self.subTest(what=what):
                usb = os.path.join(self.tmp, "usb%d" % i)
                os.makedirs(usb)
                dev = Device(os.path.join(self.tmp, str(i)), "spinor")
                out = self.www if tree else os.path.join(usb, "rootfs")
                shutil.rmtree(self.www, ignore_errors=True)
                r = self.mkrelease(dev, "spinor", "times", ["appfs"], out=out,
                                   extra=[] if tree else ["--medium"])
                self.assertEqual(r.returncode, 0, r.stderr)
                r = dev.run(boots, os.path.join(self.tmp, "none"), self.pub,
                            opts=["--media-usb", usb],
                            env=dict(ASKED=asked, NONET=nonet,
                                     RELEASE="--release " + self.www if tree else ""))
                self.assertIn("boot=0\n", r.stdout, r.stdout + r.stderr)
                self.assertIn("current_version = v%s\nupdate_version = v%s\nupdate_flag = 0\n"
                              % (want, want), r.stdout, r.stdout + r.stderr)
                appfs = slurp(self.files["appfs"], "rb")
                self.assertEqual(dev.image("appfs")[:len(appfs)] == appfs, want == "1.1.0")
                if want == "1.1.0":
                    self.assertIn("boot: Version 1.1.0 installed", r.stdout)
                if nonet:
                    self.assertIn("join a Wi-Fi network first", r.stdout)

    def test_refused_before_anything_is_erased(self):
        def append(path, text):
            with open(path, "a") as f:
                f.write(text)

        def alter(path):
            with open(path, "r+b") as f:
                f.seek(1000)
                b = f.read(1)
                f.seek(1000)
                f.write(bytes([b[0] ^ 0xFF]))

        vdir = os.path.join(self.www, "player", "v1.1.0")
        cases = [
            ("spinand", "appfs altered after signing", lambda: alter(os.path.join(vdir, "appfs"))),
            ("spinor", "appfs altered after signing", lambda: alter(os.path.join(vdir, "appfs"))),
            ("spinand", "kernel missing", lambda: os.unlink(os.path.join(vdir, "kernel"))),
            ("spinor", "appfs missing", lambda: os.unlink(os.path.join(vdir, "appfs"))),
            ("spinand", "filelist altered after signing",
             lambda: append(os.path.join(vdir, "filelist.ini"), "\n")),
        ]
        for i, (storage, what, damage) in enumerate(cases):
            with self.subTest(storage=storage, what=what):
                shutil.rmtree(self.www, ignore_errors=True)
                dev = Device(os.path.join(self.tmp, str(i)), storage)
                for i, n in enumerate(dev.parts):
                    if n != "nv":
                        dev.fill(n, 0x30 + i)
                before = {n: dev.image(n) for n in dev.parts}
                r = self.mkrelease(dev, storage, METHOD[storage], ["appfs", "kernel", "updater"])
                self.assertEqual(r.returncode, 0, r.stderr)
                damage()
                r = dev.run(BOOTS, self.www, self.pub)
                self.assertIn("update refused.\n", r.stdout, r.stdout + r.stderr)
                self.assertIn("p=255", r.stdout, r.stdout + r.stderr)
                self.assertNotIn("u=", r.stdout)
                self.assertNotIn("erasing", r.stdout)
                for n in dev.parts:
                    self.assertTrue(dev.image(n) == before[n], n)

    def test_file_too_large_for_its_partition(self):
        dev = Device(self.tmp, "spinand")
        big = os.path.join(self.tmp, "big.img")
        with open(big, "wb") as f:
            f.write(noise("big", 512 * 1024 + 1))  # the updater partition holds 512 KiB
        self.files["updater"] = big
        r = self.mkrelease(dev, "spinand", "once", ["appfs", "updater"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("do not fit its partition /dev/mtdblock3", r.stderr)
        self.assertFalse(os.path.exists(self.www))
        # A maker's layout that claims more room: the device refuses it itself.
        fake = os.path.join(self.tmp, "fake.layout")
        with open(fake, "w") as f:
            f.write(slurp(dev.layout).replace("mtd 3 524288", "mtd 3 1048576")
                    .replace("mtd 5 524288", "mtd 5 1048576"))
        r = self.mkrelease(dev, "spinand", "once", ["appfs", "updater"],
                           extra=["--layout", fake])
        self.assertEqual(r.returncode, 0, r.stderr)
        before = {n: dev.image(n) for n in dev.parts}
        r = dev.run(BOOTS, self.www, self.pub)
        self.assertIn("p=255", r.stdout, r.stdout + r.stderr)
        self.assertIn("parse size error.", r.stdout, r.stdout)
        for n in dev.parts:
            self.assertTrue(dev.image(n) == before[n], n)

    def test_mkrelease_refuses_what_the_updater_would(self):
        dev = Device(self.tmp, "spinor")
        long_name = os.path.join(self.tmp, "x")
        cases = [
            ("version 1.2", dict(version="1.2"), "is not three decimal numbers"),
            ("version 1.2.x", dict(version="1.2.x"), "is not three decimal numbers"),
            ("version too long", dict(version="1234567.1234567.123"), "is not three decimal"),
            ("spinor at once", dict(method="once"),
             "spinor CANOT support UPDATE_ONCE update method right now!!"),
            ("nand", dict(storage="nand", method="once"), "storage: nand Not support now."),
            ("name of 32 characters", dict(files=["a" * 32 + "=" + long_name]),
             "is longer than 31 characters"),
            ("name with a slash", dict(files=["../appfs=" + long_name]), "is not a plain name"),
            ("no appfs", dict(files=["kernel=" + long_name]), "a release holds appfs"),
            ("missing file", dict(files=["appfs=" + long_name + ".none"]), "is not a file"),
            ("kernel beyond the staging room", dict(files=["appfs=" + long_name, "kernel=" + long_name,
                                                           "updater=" + long_name],
                                                    extra=["--stage", "/dev/mtdblock3"]),
             "do not fit the staging partition /dev/mtdblock3"),
        ]
        with open(long_name, "wb") as f:
            f.write(noise("x", 300000))
        for what, opts, message in cases:
            with self.subTest(what=what):
                args = [MKRELEASE, self.www, "--version", opts.get("version", "1.1.0"),
                        "--storage", opts.get("storage", "spinor"),
                        "--method", opts.get("method", "times"), "--layout", dev.layout,
                        *opts.get("extra", []), *opts.get("files", ["appfs=" + long_name])]
                r = subprocess.run(args, capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(self.www))
        # A version is never rewritten.
        self.assertEqual(self.mkrelease(dev, "spinor", "times", ["appfs"]).returncode, 0)
        first = slurp(os.path.join(self.www, "player", "v1.1.0", "filelist.ini"))
        r = self.mkrelease(dev, "spinor", "times", ["appfs", "kernel"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("exists already", r.stderr)
        self.assertEqual(slurp(os.path.join(self.www, "player", "v1.1.0", "filelist.ini")), first)


METHOD = {"spinor": "times", "spinand": "once"}


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.realpath(sys.argv.pop(1))
    unittest.main()
