"""The AirPlay receiver stand-in, run in the device sandbox: it takes the
receiver's command line with the name as one argument, goes to the
background with -d, and '7' on 127.0.0.1:13578 gets one byte and ends it."""
import os
import socket
import subprocess
import time
import unittest

ARGV_FILE = "/var/run/shairport.argv"
PID_FILE = "/var/run/shairport.pid"
PORT = 13578


def command(byte):
    with socket.create_connection(("127.0.0.1", PORT), timeout=5) as s:
        s.sendall(byte)
        return s.recv(16)


def wait_for(pred, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.02)
    return False


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


class Receiver(unittest.TestCase):
    def tearDown(self):
        # Leave no receiver behind for the next case.
        try:
            command(b"7")
        except OSError:
            pass
        for f in (ARGV_FILE, PID_FILE):
            try:
                os.unlink(f)
            except OSError:
                pass

    def start(self, *args):
        r = subprocess.run(["shairport", *args], capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(wait_for(lambda: os.path.exists(PID_FILE)), "no pid file")
        with open(PID_FILE) as f:
            return int(f.read())

    def test_names_arrive_as_one_argument(self):
        # Names typed on the keypad: blanks, quotes and shell characters.
        names = ["Living room", "a;touch /tmp/pwned", "$(id) `id` | & 'q' \"dq\"", "QX-R58"]
        for name in names:
            with self.subTest(name=name):
                pid = self.start("-o", "oss:/dev/dsp", "-a", name, "-d")
                with open(ARGV_FILE, "rb") as f:
                    argv = f.read().split(b"\0")[:-1]
                self.assertEqual([a.decode() for a in argv[1:]],
                                 ["-o", "oss:/dev/dsp", "-a", name, "-d"])
                self.assertFalse(os.path.exists("/tmp/pwned"))
                self.assertEqual(len(command(b"7")), 1)
                self.assertTrue(wait_for(lambda: not alive(pid)), "still running after '7'")

    def test_daemon_serves_until_shutdown(self):
        pid = self.start("-o", "alsa", "-a", "Kitchen", "-d")
        self.assertNotEqual(pid, os.getpid())
        # Any other byte gets its one-byte reply and the receiver stays.
        self.assertEqual(len(command(b"1")), 1)
        self.assertTrue(alive(pid))
        # A client that connects and says nothing holds up the next only briefly.
        idle = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        try:
            self.assertEqual(len(command(b"7")), 1)
        finally:
            idle.close()
        self.assertTrue(wait_for(lambda: not alive(pid)))
        with self.assertRaises(OSError):
            command(b"7")

    def test_second_receiver_is_refused(self):
        self.start("-a", "first", "-d")
        r = subprocess.run(["shairport", "-a", "second", "-d"], capture_output=True, text=True,
                           timeout=10)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("13578", r.stderr)

    def test_unknown_option_is_refused(self):
        r = subprocess.run(["shairport", "-x"], capture_output=True, text=True, timeout=10)
        self.assertEqual(r.returncode, 2)
        self.assertIn("usage", r.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
