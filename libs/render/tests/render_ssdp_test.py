"""The renderer's SSDP announcement heard by a plain socket in the device
sandbox's private network: a round of alive NOTIFYs at the start, the next
round about 30 s later (not every few seconds), max-age 66 in the NOTIFYs
and in the search answers, found by a search between the rounds, and the
byebye round at the end."""
import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upnp_cp as cp  # noqa: E402
from render_fixture import IP, RENDERER, Probe  # noqa: E402

ROUND_GAP = 1.0  # NOTIFYs closer than this belong to one round


class Listener:
    """Every NOTIFY of the renderer to the SSDP group: (arrival, headers)."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("239.255.255.250", 1900))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                             struct.pack("4s4s", socket.inet_aton(cp.SSDP_ADDR[0]),
                                         socket.inet_aton(IP)))
        self.sock.settimeout(0.2)
        self.notes = []
        self.cond = threading.Condition()
        self.running = True
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while self.running:
            try:
                data, src = self.sock.recvfrom(8192)
            except socket.timeout:
                continue
            start, h = cp.ssdp_message(data)
            if src[0] != IP or not start.startswith("NOTIFY "):
                continue
            with self.cond:
                self.notes.append((time.monotonic(), h))
                self.cond.notify_all()

    def rounds(self, nts):
        """The NOTIFYs of one kind grouped into rounds: [(start, [headers])]."""
        out = []
        with self.cond:
            for at, h in self.notes:
                if h.get("nts") != nts:
                    continue
                if out and at - out[-1][2] < ROUND_GAP:
                    out[-1][1].append(h)
                    out[-1][2] = at
                else:
                    out.append([at, [h], at])
        return [(start, hs) for start, hs, _ in out]

    def wait_rounds(self, nts, n, timeout):
        """The rounds once n of them are complete (one more begun, or
        ROUND_GAP of quiet after the last)."""
        end = time.monotonic() + timeout
        while True:
            got = self.rounds(nts)
            complete = len(got) > n or (len(got) == n and time.monotonic() -
                                        self.last(nts) >= ROUND_GAP)
            if complete or time.monotonic() > end:
                return got
            with self.cond:
                self.cond.wait(0.2)

    def last(self, nts):
        with self.cond:
            return max((at for at, h in self.notes if h.get("nts") == nts), default=0.0)

    def close(self):
        self.running = False
        self.sock.close()


def max_age(headers):
    for part in headers.get("cache-control", "").split(","):
        k, _, v = part.strip().partition("=")
        if k.strip().lower() == "max-age":
            return v.strip()
    return None


class Announcement(unittest.TestCase):
    def test_rounds_max_age_search_and_byebye(self):
        listener = Listener()
        probe = Probe()
        try:
            self.assertEqual(probe.cmd("start"), 0)
            first = listener.wait_rounds("ssdp:alive", 1, 10.0)
            self.assertTrue(first, "no alive NOTIFY after the start")
            t0, round0 = first[0]
            kinds = sorted(h.get("nt") for h in round0)
            self.assertIn(RENDERER, kinds)
            self.assertIn("upnp:rootdevice", kinds)

            # Between the rounds the device answers searches, max-age 66.
            time.sleep(max(0.0, t0 + 5.0 - time.monotonic()))
            found = cp.search(IP, RENDERER, 4.0, want=lambda h: True)
            self.assertTrue(found, "renderer not found between the rounds")
            self.assertEqual(max_age(found[0]), "66")

            got = listener.wait_rounds("ssdp:alive", 2, 45.0)
            self.assertGreaterEqual(len(got), 2, "no second round of alive NOTIFYs")
            self.assertGreaterEqual(got[1][0] - t0, 25.0, f"rounds at {[r[0] - t0 for r in got]}")
            self.assertLessEqual(got[1][0] - t0, 35.0)
            # The paced round is whole: the same announcements as the first.
            self.assertEqual(sorted(h.get("nt") for h in got[1][1]), kinds)
            for _, hs in got:
                for h in hs:
                    self.assertEqual(max_age(h), "66", h)

            self.assertEqual(probe.cmd("terminate"), 0)
            bye = listener.wait_rounds("ssdp:byebye", 1, 10.0)
            self.assertTrue(bye, "no byebye NOTIFY at the end")
            self.assertEqual(sorted(set(h.get("nt") for h in bye[0][1])), sorted(set(kinds)))
        finally:
            probe.close()
            listener.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
