"""The renderer on a hostile LAN, attacked with raw sockets in the device
sandbox's private network: foreign Host names (DNS rebinding), event
callbacks to a third host (CallStranger), subscribers that never take their
events, and clients that never finish their requests. The third host is an
address of another network (on the loopback interface) in the same
namespace."""
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upnp_cp as cp  # noqa: E402
from render_fixture import IP, RENDERER, Probe  # noqa: E402

STRANGER = "10.77.0.5"  # a host outside the device's network
I0 = ("InstanceID", "0")
RC = "RenderingControl"


def setUpModule():
    global PROBE, DEV, HOST, PORT
    subprocess.run(["ip", "addr", "add", f"{STRANGER}/32", "dev", "lo"], check=True)
    PROBE = Probe()
    assert PROBE.cmd("start") == 0
    found = cp.search(IP, RENDERER, 6.0)
    assert found, "renderer not found"
    DEV = cp.Device(found[0]["location"])
    HOST, PORT = found[0]["location"].split("/")[2].split(":")


def tearDownModule():
    PROBE.close()


def raw(data, src=None, timeout=10.0, dest=None):
    """Sends data on a connection of its own; what came back until the
    device closed (b"" when it never answered within timeout)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    if src:
        s.bind((src, 0))
    s.connect(dest or (HOST, int(PORT)))
    s.sendall(data)
    out = b""
    try:
        while True:
            d = s.recv(65536)
            if not d:
                break
            out += d
    except socket.timeout:
        pass
    s.close()
    return out


def status(answer):
    return int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/1.") else None


def soap(action, args, host_field, service=RC):
    s = DEV.by_name[service]
    inner = "".join(f"<{n}>{v}</{n}>" for n, v in args)
    body = (f'<?xml version="1.0"?><s:Envelope xmlns:s="{cp.SOAP_NS}"><s:Body>'
            f'<u:{action} xmlns:u="{s["serviceType"]}">{inner}</u:{action}></s:Body>'
            '</s:Envelope>').encode()
    return (f"POST {s['controlURL']} HTTP/1.1\r\n{host_field}Content-Type: text/xml\r\n"
            f"SOAPACTION: \"{s['serviceType']}#{action}\"\r\nContent-Length: {len(body)}\r\n"
            "\r\n").encode() + body


def subscribe(callback, service=RC, src=None):
    s = DEV.by_name[service]
    req = (f"SUBSCRIBE {s['eventSubURL']} HTTP/1.1\r\nHOST: {HOST}:{PORT}\r\n"
           f"CALLBACK: {callback}\r\nNT: upnp:event\r\nTIMEOUT: Second-300\r\n\r\n").encode()
    return raw(req, src)


class CallbackServer:
    """An event callback server on addr; connection() takes each accepted
    connection."""

    def __init__(self, addr):
        self.s = socket.socket()
        self.s.bind((addr, 0))
        self.s.listen(64)
        self.url = f"http://{addr}:{self.s.getsockname()[1]}/ev"
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                c, _ = self.s.accept()
            except OSError:
                return
            self.connection(c)

    def close(self):
        self.s.close()


class Sink(CallbackServer):
    """Counts the NOTIFYs it gets."""

    def __init__(self, addr):
        self.notifies = 0
        super().__init__(addr)

    def connection(self, c):
        c.settimeout(5)
        try:
            if c.recv(65536).startswith(b"NOTIFY"):
                self.notifies += 1
            c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
        except OSError:
            pass
        c.close()


def held_to(ports):
    """The device's open connections to these ports (its side of them: a
    connection it closed is no longer established on its side, whatever
    the peer did)."""
    out = subprocess.run(["ss", "-Htn", "state", "established"], capture_output=True,
                         text=True).stdout
    return sum(1 for line in out.splitlines()
               if int(line.split()[3].rsplit(":", 1)[1]) in ports)


class StuckSink(CallbackServer):
    """Accepts and never reads."""

    def __init__(self):
        self.held = []
        super().__init__(IP)

    def connection(self, c):
        self.held.append(c)

    def port(self):
        return self.s.getsockname()[1]

    def close(self):
        super().close()
        for c in self.held:
            c.close()


class HostField(unittest.TestCase):
    """Only requests that name the device's own address are served."""

    def set_volume(self, value):
        self.cp.call(DEV, RC, "SetVolume", [I0, ("Channel", "Master"), ("DesiredVolume", value)])

    def volume(self):
        return dict(self.cp.call(DEV, RC, "GetVolume", [I0, ("Channel", "Master")]))[
            "CurrentVolume"]

    def test_foreign_names_are_refused(self):
        self.cp = cp.ControlPoint(IP)
        self.addCleanup(self.cp.close)
        self.set_volume("31")
        cases = [  # Host field, served
            (f"Host: {HOST}:{PORT}\r\n", True),
            (f"Host: {HOST}\r\n", True),
            ("", True),
            (f"Host: rebind.example:{PORT}\r\n", False),
            ("Host: rebind.example\r\n", False),
            (f"Host: {HOST}.rebind.example:{PORT}\r\n", False),
            (f"Host: 192.168.50.3:{PORT}\r\n", False),
            (f"Host: {HOST}:{int(PORT) + 1}\r\n", False),
            (f"Host: {HOST}:{PORT}\r\nHost: rebind.example\r\n", False),
        ]
        for field, served in cases:
            with self.subTest(field=field):
                got = raw(f"GET /description.xml HTTP/1.1\r\n{field}\r\n".encode())
                self.assertEqual(status(got), 200 if served else 412)
                got = raw(soap("SetVolume", [("InstanceID", "0"), ("Channel", "Master"),
                                             ("DesiredVolume", "77")], field))
                self.assertEqual(status(got), 200 if served else 412)
                self.assertEqual(self.volume(), "77" if served else "31")
                self.set_volume("31")

    def test_the_ipv6_port_is_guarded_too(self):
        words = subprocess.run(["ip", "-6", "-o", "addr", "show", "dev", "wlan0", "scope", "link"],
                               capture_output=True, text=True).stdout.split()
        addrs = [words[i + 1].split("/")[0] for i, w in enumerate(words) if w == "inet6"]
        if not addrs:
            self.skipTest("wlan0 has no IPv6 link address")
        s = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        s.settimeout(10)
        s.connect((addrs[0], int(PORT), 0, socket.if_nametoindex("wlan0")))
        s.sendall(b"GET /description.xml HTTP/1.1\r\nHost: rebind.example\r\n\r\n")
        self.assertEqual(status(s.recv(4096)), 412)
        s.close()


class Callbacks(unittest.TestCase):
    """Events go only to hosts of the device's network or to the
    subscriber itself."""

    def test_callbacks_to_a_third_host_are_refused(self):
        stranger = Sink(STRANGER)
        neighbour = Sink(IP)
        self.addCleanup(stranger.close)
        self.addCleanup(neighbour.close)
        cases = [  # CALLBACK, from, accepted
            (f"<{stranger.url}>", None, False),
            (f"<{neighbour.url}><{stranger.url}>", None, False),
            (f"<http://rebind.example:{stranger.url.rsplit(':', 1)[1]}>", None, False),
            ("<https://192.168.50.2/ev>", None, False),
            ("no url", None, False),
            (f"<{neighbour.url}>", None, True),
            (f"<{stranger.url}>", STRANGER, True),  # the subscriber's own address
        ]
        accepted = 0
        for callback, src, ok in cases:
            with self.subTest(callback=callback, src=src):
                got = subscribe(callback, src=src)
                self.assertEqual(status(got), 200 if ok else 412)
                accepted += ok
        # The accepted ones get the initial event, the refused third host nothing.
        end = time.monotonic() + 10
        while neighbour.notifies + stranger.notifies < accepted and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual((neighbour.notifies, stranger.notifies), (1, 1))


class SlowPeers(unittest.TestCase):
    """Peers that hold the device's connections do not hold up others."""

    def test_stuck_subscribers_delay_only_themselves(self):
        stuck = [StuckSink() for _ in range(16)]
        good = cp.ControlPoint(IP)
        for s in stuck:
            self.addCleanup(s.close)
        self.addCleanup(good.close)
        for s in stuck:
            self.assertEqual(status(subscribe(f"<{s.url}>")), 200)
        sid = good.subscribe(DEV, RC)
        most = 0
        for i, vol in enumerate(("41", "42", "43", "44", "45", "46")):
            good.call(DEV, RC, "SetVolume", [I0, ("Channel", "Master"), ("DesiredVolume", vol)])
            good.wait_event(sid, lambda p: f'val="{vol}"' in p.get("LastChange", ""), timeout=3)
            most = max(most, held_to({s.port() for s in stuck}))
            time.sleep(1)
        # At most one connection per subscriber at a time, however many
        # events wait for it.
        self.assertLessEqual(most, len(stuck))

    def test_unfinished_requests_are_cut_off(self):
        body = soap("GetTransportInfo", [I0], f"Host: {HOST}:{PORT}\r\n", "AVTransport")
        head, rest = body.split(b"\r\n\r\n", 1)
        partial = [head[:40], head + b"\r\n\r\n" + rest[:20]]
        held = []
        for i in range(40):
            s = socket.create_connection((HOST, int(PORT)))
            s.sendall(partial[i % 2])
            held.append(s)
        self.addCleanup(lambda: [s.close() for s in held])
        got = raw(body, timeout=3)
        self.assertEqual(status(got), 200, got[:200])
        self.assertIn(b"CurrentTransportState", got)
        # The device ends the unfinished ones after a few seconds.
        for s in held[-12:]:
            s.settimeout(15)
            try:
                answer = s.recv(4096)
            except ConnectionResetError:
                answer = b""
            self.assertIn(status(answer), (408, None))


if __name__ == "__main__":
    unittest.main(verbosity=2)
