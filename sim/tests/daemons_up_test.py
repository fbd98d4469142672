#!/usr/bin/python3
"""Inside the sandbox: every platform daemon that is built is serving on its
socket before the command starts."""

import errno
import os
import socket
import stat
import unittest

DAEMONS = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))), "daemons.txt")


def built_daemons():
    bindir = os.path.join(os.environ["DEVROOT_BUILD"], "bin")
    with open(DAEMONS) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words and os.access(os.path.join(bindir, words[0]), os.X_OK):
                yield words[0], words[1]


def connects(path):
    # A daemon may serve a stream, a seqpacket or a datagram socket.
    for kind in (socket.SOCK_STREAM, socket.SOCK_SEQPACKET, socket.SOCK_DGRAM):
        with socket.socket(socket.AF_UNIX, kind) as s:
            s.settimeout(5)
            try:
                s.connect(path)
                return True
            except OSError as e:
                if e.errno != errno.EPROTOTYPE:
                    raise
    return False


class DaemonsUp(unittest.TestCase):
    def test_each_built_daemon_accepts_connections(self):
        daemons = list(built_daemons())
        if not daemons:
            self.skipTest("no platform daemon is built")
        for name, path in daemons:
            with self.subTest(daemon=name):
                self.assertTrue(stat.S_ISSOCK(os.stat(path).st_mode))
                self.assertTrue(connects(path), f"nothing accepts connections on {path}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
