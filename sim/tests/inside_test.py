#!/usr/bin/python3
"""The device sandbox seen from inside: device paths, media mount points and
their removal, the framebuffer file, the board's amplifier and power-line
nodes, and (with --net) the wlan0 interface.
Run it inside the sandbox: devroot --build BUILD [--net] -- inside_test.py [--net]"""

import ctypes
import fcntl
import mmap
import os
import socket
import struct
import subprocess
import sys
import unittest

NET = "--net" in sys.argv
if NET:
    sys.argv.remove("--net")

MEDIA = ("/mnt/sdcard", "/mnt/usb")


def mount_points():
    with open("/proc/self/mountinfo") as f:
        return {line.split()[4] for line in f}


def media_tool(*args):
    return subprocess.run(["devroot-media", *args], capture_output=True, text=True, timeout=20)


class DevicePaths(unittest.TestCase):
    def test_device_folders_exist(self):
        for d in ("/usr/data", "/usr/icons", "/usr/fs/fonts", "/usr/share/render", "/var/run", "/var/run/orvan",
                  "/tmp"):
            with self.subTest(path=d):
                self.assertTrue(os.path.isdir(d))
                self.assertTrue(os.access(d, os.W_OK))

    def test_framebuffer_is_a_zeroed_file_of_the_panel_size(self):
        st = os.stat("/dev/fb0")
        self.assertTrue(os.path.isfile("/dev/fb0"))
        self.assertEqual(st.st_size, 800 * 480 * 2)
        with open("/dev/fb0", "r+b") as f:
            fb = mmap.mmap(f.fileno(), st.st_size)
            self.assertEqual(fb[:].count(0), st.st_size)
            # Last pixel, bottom right, RGB565 white.
            fb[-2:] = b"\xff\xff"
            fb.flush()
            fb.close()
        with open("/dev/fb0", "rb") as f:
            f.seek(-2, os.SEEK_END)
            self.assertEqual(f.read(), b"\xff\xff")

    def test_amplifier_and_power_line_nodes_hold_a_board_just_powered_up(self):
        for node, text in (("/dev/tas5711", "volume 0\nboost 0\nmask 0\n"), ("/dev/gpio_pm", "power 1\n")):
            with self.subTest(node=node):
                self.assertTrue(os.path.isfile(node))
                with open(node) as f:
                    self.assertEqual(f.read(), text)
                self.assertTrue(os.access(node, os.R_OK | os.W_OK))

    def test_kernel_tunables_are_read_only(self):
        # The device's programs tune the kernel; on the PC it is the host's.
        # The two they set are files of the run, where a test sees them.
        with self.assertRaises(OSError):
            with open("/proc/sys/vm/swappiness", "w") as f:
                f.write("1")
        for name, text in (("vm/overcommit_memory", "0\n"), ("vm/drop_caches", "")):
            with self.subTest(tunable=name):
                path = "/proc/sys/" + name
                with open(path) as f:
                    self.assertEqual(f.read(), text)
                with open(path, "w") as f:
                    f.write("1\n")
                with open(path) as f:
                    self.assertEqual(f.read(), "1\n")
                with open(path, "w") as f:
                    f.write(text)

    def test_build_tree_comes_first(self):
        build = os.environ["DEVROOT_BUILD"]
        self.assertEqual(os.environ["PATH"].split(":")[0], build + "/bin")
        self.assertEqual(os.environ["LD_LIBRARY_PATH"].split(":")[0], build + "/lib")
        self.assertTrue(os.path.isdir(build + "/stage/usr"))


class Media(unittest.TestCase):
    def test_media_are_mount_points(self):
        points = mount_points()
        parent = os.stat("/mnt").st_dev
        for m in MEDIA:
            with self.subTest(medium=m):
                self.assertIn(m, points)
                self.assertNotEqual(os.stat(m).st_dev, parent)

    def test_card_removed_with_a_file_open_and_inserted_again(self):
        with open("/mnt/sdcard/track.txt", "w") as f:
            f.write("on the card\n")
        held = open("/mnt/sdcard/track.txt")
        try:
            r = media_tool("remove", "sdcard")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotIn("/mnt/sdcard", mount_points())
            self.assertEqual(os.stat("/mnt/sdcard").st_dev, os.stat("/mnt").st_dev)
            self.assertEqual(os.listdir("/mnt/sdcard"), [])
            self.assertIn("/mnt/usb", mount_points())  # the other medium stays
            self.assertEqual(media_tool("status").stdout, "sdcard removed\nusb inserted\n")
            self.assertEqual(media_tool("remove", "sdcard").returncode, 1)
            self.assertEqual(held.read(), "on the card\n")
        finally:
            held.close()
            r = media_tool("insert", "sdcard")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("/mnt/sdcard", mount_points())
        with open("/mnt/sdcard/track.txt") as f:
            self.assertEqual(f.read(), "on the card\n")
        again = media_tool("insert", "sdcard")
        self.assertEqual((again.returncode, again.stderr), (1, "devroot-media: sdcard is already inserted\n"))
        os.unlink("/mnt/sdcard/track.txt")

    def test_usage_errors(self):
        for args in (["eject", "sdcard"], ["remove"], []):
            with self.subTest(args=args):
                self.assertEqual(media_tool(*args).returncode, 2)


SIOCGIFFLAGS, SIOCGIFADDR, SIOCGIFHWADDR = 0x8913, 0x8915, 0x8927
IFF_UP, IFF_BROADCAST, IFF_RUNNING, IFF_MULTICAST = 0x1, 0x2, 0x40, 0x1000


def ifreq(request, name="wlan0"):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        return fcntl.ioctl(s.fileno(), request, struct.pack("16s16x", name.encode()))


@unittest.skipUnless(NET, "needs the sandbox's private network (--net)")
class Network(unittest.TestCase):
    ADDR = "192.168.50.2"

    def test_only_loopback_and_wlan0(self):
        self.assertEqual(sorted(n for _, n in socket.if_nameindex()), ["lo", "wlan0"])

    def test_wlan0_has_flags_address_and_mac(self):
        flags = struct.unpack_from("H", ifreq(SIOCGIFFLAGS), 16)[0]
        for bit in (IFF_UP, IFF_BROADCAST, IFF_RUNNING, IFF_MULTICAST):
            self.assertTrue(flags & bit, hex(bit))
        self.assertEqual(socket.inet_ntoa(ifreq(SIOCGIFADDR)[20:24]), self.ADDR)
        mac = ifreq(SIOCGIFHWADDR)[18:24]
        self.assertNotEqual(mac, bytes(6))
        self.assertEqual(mac[0] & 1, 0)  # unicast
        with open("/sys/class/net/wlan0/address") as f:
            self.assertEqual(f.read().strip(), ":".join("%02x" % b for b in mac))

    def roundtrip(self, dest, sender_setup, receiver_setup):
        rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        with rx, tx:
            rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            rx.bind(("", 0))
            receiver_setup(rx)
            rx.settimeout(5)
            sender_setup(tx)
            tx.sendto(b"hello device", (dest, rx.getsockname()[1]))
            data, (src, _) = rx.recvfrom(64)
        return data, src

    def test_multicast_goes_out_on_wlan0(self):
        group = "239.255.255.250"
        join = lambda rx: rx.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                                        socket.inet_aton(group) + socket.inet_aton(self.ADDR))
        # No IP_MULTICAST_IF: the route alone must lead to wlan0.
        self.assertEqual(self.roundtrip(group, lambda tx: None, join), (b"hello device", self.ADDR))

    def test_broadcast_to_the_subnet(self):
        allow = lambda tx: tx.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        for dest in ("192.168.50.255", "255.255.255.255"):
            with self.subTest(dest=dest):
                self.assertEqual(self.roundtrip(dest, allow, lambda rx: None), (b"hello device", self.ADDR))


if __name__ == "__main__":
    unittest.main(verbosity=2)
