"""The renderer in the device sandbox's private network, driven by an
independent control point (plain sockets: SSDP, HTTP, SOAP, GENA), with
media from a real HTTP server and the real player and event services."""
import hashlib
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upnp_cp as cp  # noqa: E402
from render_fixture import (BASE, IP, MAC, RENDERER, SINK_TYPES, Media, Probe,  # noqa: E402
                            set_policy)

RENDER_INI = "/usr/data/render.ini"
QPLAY_INI = "/usr/share/render/qplayauth.ini"
PLAYERD_INI = "/usr/data/playerd.ini"
DT = 'xmlns:dt="urn:schemas-microsoft-com:datatypes" dt:dt="ui4"'
I0 = ("InstanceID", "0")
# Slot values of the status registry.
STATUS_RUNNING, STATUS_PLAYING, STATUS_PAUSE, WAIT_RESPONSE, RESPONSE_DONE = 1, 4, 5, 6, 7


def ip(*args):
    subprocess.run(["/usr/sbin/ip", *args] if os.path.exists("/usr/sbin/ip") else ["ip", *args],
                   check=True)


def find(udn=None, timeout=6.0):
    """The renderer's description location found by M-SEARCH."""
    want = (lambda h: h.get("usn", "").startswith(udn)) if udn else None
    found = cp.search(IP, RENDERER, timeout, want)
    if udn:
        found = [h for h in found if h.get("usn", "").startswith(udn)]
    if not found:
        raise AssertionError("renderer not found")
    return found[0]["location"]


def setUpModule():
    global MEDIA_SERVER
    MEDIA_SERVER = Media()
    set_policy("done")


def tearDownModule():
    MEDIA_SERVER.close()


class Device(unittest.TestCase):
    """Start, description, uuid, refresh: a fresh renderer per test."""

    def setUp(self):
        for f in (RENDER_INI,):
            if os.path.exists(f):
                os.unlink(f)
        self.probe = Probe()

    def tearDown(self):
        self.probe.close()
        ip("link", "set", "wlan0", "address", MAC)
        subprocess.run(["ip", "addr", "flush", "dev", "wlan0"], check=True)
        ip("addr", "add", f"{IP}/24", "broadcast", "192.168.50.255", "dev", "wlan0")
        subprocess.run(["ip", "route", "replace", "224.0.0.0/4", "dev", "wlan0"], check=True)

    def test_defaults_of_a_null_record(self):
        self.assertEqual(self.probe.cmd("start"), 0)
        self.assertTrue(self.probe.shows("uuid not found, generate uuid"))
        self.assertEqual(self.probe.cmd("registry"), STATUS_RUNNING)
        dev = cp.Device(find())
        f = dev.fields
        mac = MAC.replace(":", "")
        self.assertEqual(f["friendlyName"], "Harmovista-" + mac[:7])
        self.assertEqual(f["manufacturer"], "Kestrel")
        self.assertEqual(f["modelDescription"], "dlna render supported by Kestrel")
        self.assertEqual(f["modelName"], "orvan")
        for k in ("modelNumber", "serialNumber", "UPC"):
            self.assertEqual(f[k], "001", k)
        self.assertTrue(f["manufacturerURL"].startswith("http"))
        self.assertEqual(f["UDN"], f"uuid:velmarind-{mac}_MR")
        self.assertEqual(f["deviceType"], RENDERER)
        self.assertEqual(f["X_QPlay_SoftwareCapability"], "QPlay:2")
        self.assertEqual(f["X_DLNADOC"], "DMR-1.50")
        self.assertEqual(dev.field_order[:5], ["deviceType", "friendlyName", "manufacturer",
                                                "X_QPlay_SoftwareCapability", "manufacturerURL"])
        self.assertEqual(dev.field_order[-3:], ["UDN", "X_DLNADOC", "serviceList"])
        names = ["RenderingControl", "ConnectionManager", "AVTransport", "QPlay"]
        self.assertEqual([s["serviceType"].split(":")[-2] for s in dev.services], names)
        for s, n in zip(dev.services, names):
            self.assertEqual(s["controlURL"], f"/MediaRenderer/{n}/Control")
            self.assertEqual(s["eventSubURL"], f"/MediaRenderer/{n}/Event")
            self.assertEqual(s["SCPDURL"], f"/{n}.xml")
            status, _, body = cp.http_request(dev.url(s["SCPDURL"]))
            self.assertEqual(status, 200, n)
            self.check_scpd(n, body)
        with open(RENDER_INI) as fh:
            self.assertIn(f"uuid={mac}", fh.read())

    # What the UPnP AV:1 service templates require of every implementation.
    REQUIRED = {
        "AVTransport": {"SetAVTransportURI", "GetMediaInfo", "GetTransportInfo", "GetPositionInfo",
                        "GetDeviceCapabilities", "GetTransportSettings", "Stop", "Play", "Seek",
                        "Next", "Previous"},
        "RenderingControl": {"ListPresets", "SelectPreset"},
        "ConnectionManager": {"GetProtocolInfo", "GetCurrentConnectionIDs",
                              "GetCurrentConnectionInfo"},
        "QPlay": set(),
    }
    ACTIONS = {
        "AVTransport": {"SetAVTransportURI", "SetNextAVTransportURI", "GetMediaInfo",
                        "GetTransportInfo", "GetPositionInfo", "GetDeviceCapabilities",
                        "GetTransportSettings", "Play", "Stop", "Pause", "Seek", "SetPlayMode",
                        "Next", "Previous"},
        "RenderingControl": {"GetMute", "SetMute", "GetVolume", "SetVolume", "SetCustomerCommand",
                             "ListPresets", "SelectPreset"},
        "ConnectionManager": {"GetProtocolInfo", "PrepareForConnection",
                              "GetCurrentConnectionIDs", "GetCurrentConnectionInfo"},
        "QPlay": {"QPlayAuth", "InsertTracks", "RemoveTracks", "GetTracksInfo", "SetTracksInfo",
                  "GetTracksCount", "GetMaxTracks"},
    }

    def check_scpd(self, service, body):
        ns = "{urn:schemas-upnp-org:service-1-0}"
        root = cp.ET.fromstring(body)
        variables = {v.findtext(ns + "name") for v in root.iter(ns + "stateVariable")}
        actions = {}
        for a in root.iter(ns + "action"):
            actions[a.findtext(ns + "name")] = [
                (g.findtext(ns + "name"), g.findtext(ns + "direction"))
                for g in a.iter(ns + "argument")]
            for g in a.iter(ns + "argument"):
                self.assertIn(g.findtext(ns + "relatedStateVariable"), variables, service)
        self.assertLessEqual(self.REQUIRED[service], set(actions), service)
        self.assertEqual(set(actions), self.ACTIONS[service])
        if service == "RenderingControl":
            self.assertEqual(actions["SetVolume"][-1], ("Volume", "out"))
            self.assertEqual(actions["ListPresets"][-1], ("CurrentPresetNameList", "out"))
            self.assertIn("PresetNameList", variables)
            self.assertIn("A_ARG_TYPE_PresetName", variables)
        if service == "AVTransport":
            self.assertIn("LastChange", variables)
            self.assertEqual([n for n, d in actions["GetPositionInfo"] if d == "out"],
                             ["Track", "TrackDuration", "TrackMetaData", "TrackURI", "RelTime",
                              "AbsTime", "RelCount", "AbsCount"])
            self.assertIn(("Target", "in"), actions["Seek"])
        if service == "QPlay":
            self.assertEqual([n for n, d in actions["SetTracksInfo"] if d == "in"],
                             ["QueueID", "StartingIndex", "NextIndex", "TracksMetaData"])

    def test_stored_uuid_outlives_the_mac_address(self):
        self.assertEqual(self.probe.cmd("start"), 0)
        udn = cp.Device(find()).fields["UDN"]
        self.assertEqual(self.probe.cmd("terminate"), 0)
        ip("link", "set", "wlan0", "address", "0a:11:22:33:44:55")
        mark = self.probe.mark()
        self.assertEqual(self.probe.cmd("start"), 0)
        self.assertFalse(self.probe.has("uuid not found", mark))
        dev = cp.Device(find(udn))
        self.assertEqual(dev.fields["UDN"], udn)
        self.assertEqual(dev.fields["friendlyName"], "Harmovista-0a11223")

    def test_given_names_and_null_record(self):
        self.assertEqual(self.probe.cmd("start-null"), -1)
        self.assertTrue(self.probe.shows("device is NULL, dlna disabled..."))
        name = 'Tom & "Jerry" <den>'
        self.assertEqual(self.probe.cmd("start " + name), 0)
        self.assertEqual(cp.Device(find()).fields["friendlyName"], name)

    def test_connections_counted_and_released(self):
        self.assertEqual(self.probe.cmd("listen"), 0)
        self.assertEqual(self.probe.cmd("start"), 0)
        dev = cp.Device(find())
        c = cp.ControlPoint(IP)
        try:
            c.subscribe(dev, "RenderingControl")
            c.subscribe(dev, "RenderingControl")
            c.subscribe(dev, "AVTransport")
            self.probe.wait_line(lambda s: self.probe.count("event dlna connected") == 2, 5)
        finally:
            c.close()
        mark = self.probe.mark()
        self.assertEqual(self.probe.cmd("terminate"), 0)
        time.sleep(0.5)
        self.assertEqual(self.probe.count("event dlna disconnected", mark), 2)
        self.assertEqual(self.probe.count("event dlna connected"), 2)

    def test_refresh(self):
        self.assertEqual(self.probe.cmd("start"), 0)
        udn = cp.Device(find()).fields["UDN"]
        # Without an address: refused, the device stays as it was.
        subprocess.run(["ip", "addr", "flush", "dev", "wlan0"], check=True)
        self.assertEqual(self.probe.cmd("refresh"), -1)
        # On a new address the same device answers there.
        ip("addr", "add", "192.168.50.7/24", "dev", "wlan0")
        subprocess.run(["ip", "route", "replace", "224.0.0.0/4", "dev", "wlan0"], check=True)
        self.assertEqual(self.probe.cmd("refresh"), 0)
        found = cp.search("192.168.50.7", RENDERER, 6, lambda h: h.get("usn", "").startswith(udn))
        self.assertTrue(found)
        self.assertIn("192.168.50.7", found[0]["location"])
        dev = cp.Device(found[0]["location"])
        self.assertEqual(dev.fields["UDN"], udn)
        c = cp.ControlPoint("192.168.50.7")
        try:
            self.assertEqual(dict(c.call(dev, "AVTransport", "GetTransportInfo", [I0]))
                             ["CurrentTransportState"], "STOPPED")
        finally:
            c.close()
        # Withdrawn by the fast shutdown, back with a refresh.
        self.assertEqual(self.probe.cmd("terminate-fast"), 0)
        time.sleep(0.3)
        self.assertFalse(cp.search("192.168.50.7", RENDERER, 2.5,
                                   lambda h: h.get("usn", "").startswith(udn)))
        self.assertEqual(self.probe.cmd("refresh"), 0)
        self.assertTrue(cp.search("192.168.50.7", RENDERER, 6,
                                  lambda h: h.get("usn", "").startswith(udn)))


class Services(unittest.TestCase):
    """One renderer for all: a control point plays, pauses, seeks, loads
    QPlay queues and changes the volume."""

    @classmethod
    def setUpClass(cls):
        cls.probe = Probe()
        assert cls.probe.cmd("listen") == 0
        assert cls.probe.cmd("fallbacks") == 0
        assert cls.probe.cmd("start") == 0
        cls.dev = cp.Device(find())
        cls.cp = cp.ControlPoint(IP)

    @classmethod
    def tearDownClass(cls):
        cls.cp.close()
        cls.probe.close()

    def setUp(self):
        set_policy("done")
        self.call("Stop", [I0])
        self.wait_state("STOPPED")

    def call(self, action, args=(), service="AVTransport"):
        return dict(self.cp.call(self.dev, service, action, args))

    def state(self):
        return self.call("GetTransportInfo", [I0])["CurrentTransportState"]

    def wait_state(self, want, timeout=10):
        end = time.monotonic() + timeout
        while self.state() != want:
            if time.monotonic() > end:
                self.fail(f"transport state {self.state()}, not {want}")
            time.sleep(0.05)

    def wait_event(self, sid, state, start=0, timeout=10):
        return self.cp.wait_event(sid, lambda p: cp.state_of(p) == state, timeout, start)

    def heard(self, sid, upto):
        """The AVTransport variables as the events of sid up to index upto
        told them, each event over the ones before."""
        view = {}
        for _, props in self.cp.received(sid)[:upto + 1]:
            if "LastChange" in props:
                view.update((n, a.get("val")) for n, a in cp.last_change(props["LastChange"])[2])
        return view

    def load(self, uri, meta=""):
        self.assertEqual(self.call("SetAVTransportURI", [I0, ("CurrentURI", uri),
                                                         ("CurrentURIMetaData", meta)]), {})

    def test_play_pause_resume_seek_stop(self):
        sid = self.cp.subscribe(self.dev, "AVTransport")
        _, first = self.cp.wait_event(sid, lambda p: True)
        ns, inst, vars_ = cp.last_change(first["LastChange"])
        self.assertEqual((ns, inst), ("urn:schemas-upnp-org:metadata-1-0/AVT/", "0"))
        self.assertEqual([n for n, _ in vars_][:9], [
            "AVTransportURI", "AVTransportURIMetaData", "NumberOfTracks", "CurrentTrack",
            "CurrentTrackDuration", "CurrentMediaDuration", "TransportState", "TransportStatus",
            "PlaybackStorageMedium"])
        self.assertEqual(dict((n, a["val"]) for n, a in vars_)["TransportState"], "STOPPED")
        self.assertEqual(len(vars_), 22)

        url = f"{BASE}/long.wav"
        self.load(url)
        info = self.call("GetMediaInfo", [I0])
        self.assertEqual(info["NrTracks"], "1")
        self.assertEqual(info["CurrentURI"], url)
        self.assertEqual(info["PlayMedium"], "NONE")
        self.probe.cmd("controler")
        self.assertTrue(self.probe.shows("controler UNKNOW " + IP))

        n = len(self.cp.received(sid))
        mark = self.probe.mark()
        self.call("Play", [I0, ("Speed", "1")])
        i, ev = self.wait_event(sid, "TRANSITIONING", n)
        # The events alone tell what plays.
        self.assertEqual(self.heard(sid, i)["CurrentTrackURI"], url)
        self.assertEqual(self.heard(sid, i)["AVTransportURI"], url)
        i, ev = self.wait_event(sid, "PLAYING", i + 1)
        self.assertEqual(self.heard(sid, i)["CurrentTrackDuration"], "00:11:40")
        vars_ = cp.last_change(ev["LastChange"])[2]
        self.assertEqual(vars_[:5], [
            ("TransportState", {"val": "PLAYING"}), ("TransportStatus", {"val": "OK"}),
            ("CurrentTransportActions", {"val": "Play,Stop"}),
            ("RecordMediumWriteStatus", {"val": "NOT_IMPLEMENTED"}),
            ("CONTROLPOINT", {"val": "UNKNOW"})])
        # Nothing that stayed as it was since the event before.
        self.assertNotIn("AVTransportURI", [n for n, _ in vars_])
        self.probe.wait_line(lambda s: s == "event dlna play", 5, mark)
        self.assertEqual(self.state(), "PLAYING")
        self.assertEqual(self.probe.cmd("registry"), STATUS_PLAYING)

        n = len(self.cp.received(sid))
        self.call("Pause", [I0])
        self.wait_event(sid, "PAUSED_PLAYBACK", n)
        self.assertEqual(self.probe.cmd("registry"), STATUS_PAUSE)
        self.probe.wait_line(lambda s: s == "event dlna pause", 5, mark)
        mark = self.probe.mark()
        self.call("Play", [I0, ("Speed", "1")])
        self.probe.wait_line(lambda s: s == "event dlna resume", 5, mark)
        self.wait_state("PLAYING")

        # Time targets with and without fraction and leading zero.
        for target, seconds in (("0:01:30.5", 90), ("00:10:00", 600), ("0:10:00", 600),
                                ("0:02:00", 120)):
            with self.subTest(target=target):
                self.call("Seek", [I0, ("Unit", "REL_TIME"), ("Target", target)])
                end = time.monotonic() + 15
                while True:
                    pos = self.call("GetPositionInfo", [I0])
                    h, m, s = (int(x) for x in pos["RelTime"].split(":"))
                    if seconds <= h * 3600 + m * 60 + s <= seconds + 3:
                        break
                    self.assertLess(time.monotonic(), end, pos)
                    time.sleep(0.1)
        pos = self.call("GetPositionInfo", [I0])
        self.assertEqual(pos["TrackDuration"], "00:11:40")
        self.assertEqual(pos["TrackURI"], url)
        self.assertEqual((pos["AbsTime"], pos["RelCount"], pos["AbsCount"]),
                         ("NOT_IMPLEMENTED", "-1", "-1"))

        # A control point subscribing now is told what plays.
        sid2 = self.cp.subscribe(self.dev, "AVTransport")
        _, first = self.cp.wait_event(sid2, lambda p: True)
        init = dict((n, a["val"]) for n, a in cp.last_change(first["LastChange"])[2])
        self.assertEqual((init["TransportState"], init["AVTransportURI"], init["NumberOfTracks"],
                          init["CurrentTrack"], init["CurrentTrackDuration"]),
                         ("PLAYING", url, "1", "1", "00:11:40"))
        self.assertGreaterEqual(init["RelativeTimePosition"], "00:02:00")
        self.cp.unsubscribe(self.dev, "AVTransport", sid2)

        n = len(self.cp.received(sid))
        self.call("Stop", [I0])
        # A stop asked for is no end of track: nothing plays next; the event
        # says what the queries say.
        self.wait_event(sid, "STOPPED", n)
        self.assertEqual(self.state(), "STOPPED")
        self.assertNotIn("PAUSED_PLAYBACK", [cp.state_of(p) for _, p in self.cp.received(sid)[n:]])
        self.assertEqual(self.probe.cmd("registry"), STATUS_RUNNING)
        self.assertEqual(self.call("GetPositionInfo", [I0])["RelTime"], "00:00:00")
        # Play after Stop plays the address again, from its start.
        n = len(self.cp.received(sid))
        self.call("Play", [I0, ("Speed", "1")])
        self.wait_event(sid, "PLAYING", n)
        self.assertLess(self.call("GetPositionInfo", [I0])["RelTime"], "00:00:10")
        self.cp.unsubscribe(self.dev, "AVTransport", sid)

    def test_an_address_that_cannot_be_fetched(self):
        sid = self.cp.subscribe(self.dev, "AVTransport")
        self.load(f"{BASE}/missing.wav")
        n = len(self.cp.received(sid))
        self.call("Play", [I0])
        _, ev = self.cp.wait_event(sid, lambda p: cp.state_of(p) == "STOPPED" and
                                   'TransportStatus val="ERROR_OCCURRED"' in p["LastChange"], 15, n)
        info = self.call("GetTransportInfo", [I0])
        self.assertEqual((info["CurrentTransportState"], info["CurrentTransportStatus"]),
                         ("STOPPED", "ERROR_OCCURRED"))
        # A new address starts afresh.
        self.load(f"{BASE}/t1.wav")
        self.assertEqual(self.call("GetTransportInfo", [I0])["CurrentTransportStatus"], "OK")
        self.cp.unsubscribe(self.dev, "AVTransport", sid)

    def test_position_info_carries_the_metadata(self):
        didl = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
                'xmlns:dc="http://purl.org/dc/elements/1.1/"><item id="1"><dc:title>A &amp; B'
                '</dc:title><provider>NetEase</provider></item></DIDL-Lite>')
        for meta, provider in ((didl, "NetEase"), ("<DIDL-Lite><item>", "UNKNOW"),
                               ("not xml at all", "UNKNOW")):
            with self.subTest(meta=meta):
                self.load(f"{BASE}/t1.wav", meta)
                self.assertEqual(self.call("GetPositionInfo", [I0])["TrackMetaData"], meta)
                self.probe.cmd("controler")
                self.assertEqual(self.probe.lines[-2].split(" ")[1], provider)

    def test_arbiter_answers(self):
        sid = self.cp.subscribe(self.dev, "AVTransport")
        # Told to stay paused: the address goes to the player's cache.
        set_policy("pause")
        self.load(f"{BASE}/long.wav")
        self.call("Play", [I0])
        time.sleep(1.5)
        self.assertNotEqual(self.state(), "PLAYING")
        self.assertNotIn("PLAYING", [cp.state_of(p) for _, p in self.cp.received(sid)])
        # No answer at all: Play is answered at once and queries meanwhile;
        # after 10 s the request is given up.
        set_policy("silent")
        self.load(f"{BASE}/long.wav")
        n = len(self.cp.received(sid))
        mark = self.probe.mark()
        t0 = time.monotonic()
        self.call("Play", [I0])
        self.assertLess(time.monotonic() - t0, 2)
        self.probe.wait_line(lambda s: s == "event dlna play", 5, mark)
        self.assertNotEqual(self.state(), "PLAYING")
        self.assertLess(time.monotonic() - t0, 2)
        _, ev = self.cp.wait_event(sid, lambda p: cp.state_of(p) is not None, 15, n)
        self.assertGreater(time.monotonic() - t0, 9.5)
        # Announced as the queries answer (the cached address is paused).
        self.assertEqual(cp.state_of(ev), self.state())
        self.assertTrue(self.probe.shows(
            "Wait dlna play event reponse done timeout, will not play music.", mark))
        self.assertNotEqual(self.state(), "PLAYING")
        self.assertEqual(self.probe.cmd("registry"), WAIT_RESPONSE)
        # Refused: given up at once, the address still pending.
        set_policy("cancel")
        n = len(self.cp.received(sid))
        mark = self.probe.mark()
        t0 = time.monotonic()
        self.call("Play", [I0])
        _, ev = self.cp.wait_event(sid, lambda p: cp.state_of(p) is not None, 5, n)
        self.assertLess(time.monotonic() - t0, 3)
        self.assertEqual(cp.state_of(ev), self.state())
        self.assertTrue(self.probe.shows("dlna play request refused, will not play music.", mark))
        time.sleep(0.5)
        self.assertNotEqual(self.state(), "PLAYING")
        # Granted now, it plays.
        set_policy("done")
        self.call("Play", [I0])
        self.wait_state("PLAYING")
        self.cp.unsubscribe(self.dev, "AVTransport", sid)

    def test_shutdown_withdraws_a_waiting_play_request(self):
        # The renderer is withdrawn while its request waits; the arbiter's
        # late grant then plays nothing.
        set_policy("silent")
        self.load(f"{BASE}/long.wav")
        mark = self.probe.mark()
        self.call("Play", [I0])
        self.probe.wait_line(lambda s: s == "event dlna play", 5, mark)
        self.assertEqual(self.probe.cmd("registry"), WAIT_RESPONSE)
        t0 = time.monotonic()
        self.assertEqual(self.probe.cmd("terminate-fast"), 0)
        self.assertLess(time.monotonic() - t0, 1)
        self.assertEqual(self.probe.cmd("registry"), STATUS_RUNNING)
        self.assertEqual(self.probe.cmd(f"registry-set {RESPONSE_DONE}"), 0)
        self.assertFalse(self.probe.shows("render recv player status: 1", mark, 1.5))
        set_policy("done")
        self.assertEqual(self.probe.cmd("refresh"), 0)
        type(self).dev = cp.Device(find())

    def test_stop_or_pause_at_once_after_play(self):
        # The player's report that it opens the address is held back, so the
        # control point's Stop or Pause comes before the renderer hears of it.
        with open(PLAYERD_INI, "w") as f:
            f.write("[delay]\ncontroller = dlna-render\nsnapshot.transport = 800\n")
        try:
            for action, want in (("Stop", "STOPPED"), ("Pause", "PAUSED_PLAYBACK")):
                with self.subTest(action=action):
                    self.call("Stop", [I0])
                    self.wait_state("STOPPED")
                    self.load(f"{BASE}/long.wav")
                    self.call("Play", [I0])
                    end = time.monotonic() + 5
                    while self.player() not in ("1 dlna-render", "2 dlna-render"):
                        self.assertLess(time.monotonic(), end, "the player never took it")
                        time.sleep(0.01)
                    self.call(action, [I0])
                    # Once every held report has come, the renderer is as asked.
                    time.sleep(1.5)
                    self.wait_state(want, 5)
                    self.assertEqual(self.player().split(" ")[0],
                                     "4" if action == "Stop" else "3")
        finally:
            os.unlink(PLAYERD_INI)

    def player(self):
        """The player's status and controller, as the player service has them."""
        mark = self.probe.mark()
        self.probe.cmd("player")
        _, line = self.probe.wait_line(lambda s: s.startswith("player "), 5, mark)
        return line.split(" ", 1)[1]

    def test_qplay_queue(self):
        self.load("qplay://queue-7")
        self.assertEqual(self.call("GetTransportSettings", [I0])["PlayMode"], "REPEAT_ALL")
        self.assertEqual(self.call("GetMediaInfo", [I0])["NrTracks"], "0")
        # No track list yet: Next and Previous have nowhere to go.
        for action in ("Next", "Previous"):
            with self.assertRaises(cp.SoapError) as e:
                self.call(action, [I0])
            self.assertEqual(e.exception.code, 711, action)
        mark = self.probe.mark()
        self.call("Play", [I0])
        self.assertTrue(self.probe.shows(
            "ERROR : no qq music in playlist or To many music in playlist (almost 130)", mark))
        self.assertFalse(self.probe.has("event dlna play", mark))
        self.probe.cmd("controler")
        self.assertEqual(self.probe.lines[-2].split(" ")[1], "qplay")

        tracks = ('{"TracksMetaData":[' + ",".join(
            f'{{"trackURIs":["{BASE}/t{i}.wav"],"duration":"00:00:02","title":"t{i}"}}'
            for i in (1, 2, 3)) + "]}")
        got = self.call("SetTracksInfo", [("QueueID", "queue-7"), ("StartingIndex", "-1"),
                                          ("NextIndex", "-1"), ("TracksMetaData", tracks)], "QPlay")
        self.assertEqual(got, {"NumberOfSuccess": "3"})
        self.assertEqual(self.call("GetTracksCount", [], "QPlay"), {"NrTracks": "3"})
        self.assertEqual(self.call("GetTracksInfo", [("StartingIndex", "1"),
                                                     ("NumberOfTracks", "3")], "QPlay"),
                         {"TracksMetaData": tracks})
        self.assertEqual(self.call("GetMaxTracks", [], "QPlay"), {"MaxTracks": "100"})
        media = self.call("GetMediaInfo", [I0])
        self.assertEqual((media["NrTracks"], media["MediaDuration"], media["CurrentURI"]),
                         ("3", "00:00:06", "qplay://queue-7"))
        self.assertEqual(self.call("GetPositionInfo", [I0])["Track"], "1")
        # Another start index leaves the list as it was.
        self.assertEqual(self.call("SetTracksInfo", [("StartingIndex", "0"), ("NextIndex", "0"),
                                                     ("TracksMetaData", '{"x":1}')], "QPlay"),
                         {"NumberOfSuccess": "3"})

        # A track number selects the track without playing it.
        self.call("Seek", [I0, ("Unit", "TRACK_NR"), ("Target", "3")])
        pos = self.call("GetPositionInfo", [I0])
        self.assertEqual((pos["Track"], pos["TrackURI"]), ("3", f"{BASE}/t3.wav"))
        self.assertIn('"title":"t3"', pos["TrackMetaData"])
        time.sleep(0.5)
        self.assertEqual(self.state(), "STOPPED")

        sid = self.cp.subscribe(self.dev, "AVTransport")
        self.call("Play", [I0])
        i, _ = self.wait_event(sid, "PLAYING")
        # The end of track 3 moves on to track 1, wrapping round, and the
        # events name the new track.
        i, _ = self.wait_event(sid, "STOPPED", i + 1, 15)
        i, _ = self.wait_event(sid, "PLAYING", i + 1, 15)
        heard = self.heard(sid, i)
        self.assertEqual((heard["CurrentTrack"], heard["CurrentTrackURI"]),
                         ("1", f"{BASE}/t1.wav"))
        self.assertIn('"title":"t1"', heard["CurrentTrackMetaData"])
        pos = self.call("GetPositionInfo", [I0])
        self.assertEqual((pos["Track"], pos["TrackURI"]), ("1", f"{BASE}/t1.wav"))
        # Next and Previous step through the list and play, wrapping round.
        for action, track in (("Next", "2"), ("Previous", "1"), ("Previous", "3"), ("Next", "1")):
            with self.subTest(action=action, track=track):
                self.call(action, [I0])
                end = time.monotonic() + 10
                while True:
                    pos = self.call("GetPositionInfo", [I0])
                    if pos["Track"] == track and self.state() == "PLAYING":
                        break
                    self.assertLess(time.monotonic(), end, pos)
                    time.sleep(0.05)
                self.assertEqual(pos["TrackURI"], f"{BASE}/t{track}.wav")
        self.call("Stop", [I0])
        self.cp.unsubscribe(self.dev, "AVTransport", sid)

    def test_qplay_auth(self):
        cases = [("", "mid", "did", "Q"),
                 ("[qplayauth]\nMID=m-77\nDID=d-88\nPSK=" + "k" * 40 + "\n", "m-77", "d-88",
                  "k" * 30)]
        for text, mid, did, key in cases:
            with self.subTest(settings=text):
                with open(QPLAY_INI, "w") as f:
                    f.write(text)
                got = self.call("QPlayAuth", [("Seed", "1234abcd")], "QPlay")
                self.assertEqual(got, {"Code": hashlib.md5(("1234abcd" + key).encode()).hexdigest(),
                                       "MID": mid, "DID": did})

    def test_initial_events_wait_for_the_subscribe_answer(self):
        # A control point that reads the SUBSCRIBE answer only a moment
        # later and refuses events for a SID it does not know yet: the
        # initial event still reaches it, and so do the later ones.
        strict = cp.ControlPoint(IP, strict=True)
        try:
            sids = {svc: strict.subscribe(self.dev, svc, read_after=0.1)
                    for svc in ("AVTransport", "RenderingControl")}
            for svc, sid in sids.items():
                with self.subTest(service=svc):
                    strict.wait_event(sid, lambda p: "LastChange" in p, 5)
            n = len(strict.received(sids["RenderingControl"]))
            self.call("SetVolume", [I0, ("Channel", "Master"), ("DesiredVolume", "31")],
                      "RenderingControl")
            strict.wait_event(sids["RenderingControl"], lambda p: 'val="31"' in p["LastChange"],
                              5, n)
            self.assertEqual(strict.refused, 0)
            for svc, sid in sids.items():
                strict.unsubscribe(self.dev, svc, sid)
        finally:
            strict.close()

    def test_connection_manager(self):
        sid = self.cp.subscribe(self.dev, "ConnectionManager")
        _, ev = self.cp.wait_event(sid, lambda p: "SinkProtocolInfo" in p)
        info = self.cp.call(self.dev, "ConnectionManager", "GetProtocolInfo")
        self.assertEqual([n for n, _ in info], ["Source", "Sink"])
        self.assertEqual(info[0][1], "")
        sink = info[1][1].split(",")
        self.assertEqual(sink, [f"http-get:*:{t}:*" for t in SINK_TYPES])
        self.assertEqual(ev["SinkProtocolInfo"], info[1][1])
        self.assertEqual(self.cp.call(self.dev, "ConnectionManager", "PrepareForConnection", [
            ("RemoteProtocolInfo", "http-get:*:audio/wav:*"), ("PeerConnectionManager", ""),
            ("PeerConnectionID", "-1"), ("Direction", "Input")]),
            [("ConnectionID", "0"), ("AVTransportID", "0"), ("RcsID", "0")])
        self.assertEqual(self.call("GetCurrentConnectionIDs", [], "ConnectionManager"),
                         {"ConnectionIDs": "0"})
        self.assertEqual(self.cp.call(self.dev, "ConnectionManager", "GetCurrentConnectionInfo",
                                      [("ConnectionID", "0")]),
                         [("RcsID", "0"), ("AVTransportID", "0"), ("ProtocolInfo", ""),
                          ("PeerConnectionManager", ""), ("PeerConnectionID", "-1"),
                          ("Direction", "Input"), ("Status", "OK")])
        # A client that prepares a connection first then loads and plays.
        self.load(f"{BASE}/long.wav")
        self.call("Play", [I0])
        self.wait_state("PLAYING")

    def test_volume(self):
        mark = self.probe.mark()
        sid = self.cp.subscribe(self.dev, "RenderingControl")
        _, ev = self.cp.wait_event(sid, lambda p: "LastChange" in p)
        ns, _, vars_ = cp.last_change(ev["LastChange"])
        self.assertEqual(ns, "urn:schemas-upnp-org:metadata-1-0/RCS/")
        self.assertEqual(vars_[0][0], "Volume")
        self.probe.wait_line(lambda s: s == "event dlna connected", 5, mark)
        for args, answer, volume in (([I0, ("Channel", "Master")], "", 20),
                                     ([("InstanceID", "0", DT), ("Channel", "Master"),
                                       ("DesiredVolume", "35", DT)], "35", 35)):
            with self.subTest(args=args):
                n = len(self.cp.received(sid))
                got = self.call("SetVolume", args, "RenderingControl")
                self.assertEqual(got, {"Volume": answer})
                _, ev = self.cp.wait_event(sid, lambda p: "LastChange" in p, 5, n)
                self.assertEqual(cp.last_change(ev["LastChange"])[2],
                                 [("Volume", {"channel": "Master", "val": str(volume)})])
                self.assertEqual(self.call("GetVolume", [I0, ("Channel", "Master")],
                                           "RenderingControl"), {"CurrentVolume": str(volume)})
        self.assertEqual(self.call("GetMute", [I0, ("Channel", "Master")], "RenderingControl"),
                         {"Channel": "Master", "CurrentMute": "0"})
        n = len(self.cp.received(sid))
        self.assertEqual(self.probe.cmd("set-volume 55"), 0)
        _, ev = self.cp.wait_event(sid, lambda p: "LastChange" in p, 5, n)
        self.assertIn('val="55"', ev["LastChange"])

        # Mute keeps the volume aside and brings it back.
        rc = "RenderingControl"
        for desired, mute in (("1", "1"), ("true", "1"), ("0", "0"), ("no", "0")):
            with self.subTest(mute=desired):
                n = len(self.cp.received(sid))
                self.assertEqual(self.call("SetMute", [I0, ("Channel", "Master"),
                                                       ("DesiredMute", desired)], rc), {})
                _, ev = self.cp.wait_event(sid, lambda p: "LastChange" in p, 5, n)
                self.assertEqual(cp.last_change(ev["LastChange"])[2],
                                 [("Volume", {"channel": "Master", "val": "55"}),
                                  ("Mute", {"channel": "Master", "val": mute})])
                self.assertEqual(self.call("GetMute", [I0, ("Channel", "Master")], rc)
                                 ["CurrentMute"], mute)
                self.assertEqual(self.call("GetVolume", [I0, ("Channel", "Master")], rc),
                                 {"CurrentVolume": "55"})
                self.assertEqual(self.probe.cmd("player-volume"), 0 if mute == "1" else 55)
        with self.assertRaises(cp.SoapError) as e:
            self.call("SetMute", [I0, ("Channel", "Master"), ("DesiredMute", "maybe")], rc)
        self.assertEqual(e.exception.code, 402)

        # The one preset: the stored default volume, else the factory one.
        self.assertEqual(self.call("ListPresets", [I0], rc),
                         {"CurrentPresetNameList": "FactoryDefaults"})
        for stored, volume in ((None, "38"), ("27", "27")):
            with self.subTest(stored=stored):
                if stored:
                    with open(RENDER_INI) as f:
                        text = f.read()
                    with open(RENDER_INI, "w") as f:
                        f.write(text.replace("[render]\n", f"[render]\ndefault_volume={stored}\n")
                                if "[render]\n" in text else
                                text + f"\n[render]\ndefault_volume={stored}\n")
                n = len(self.cp.received(sid))
                self.call("SetMute", [I0, ("Channel", "Master"), ("DesiredMute", "1")], rc)
                n, _ = self.cp.wait_event(sid, lambda p: 'Mute channel="Master" val="1"' in
                                          p.get("LastChange", ""), 5, n)
                n += 1
                self.assertEqual(self.call("SelectPreset", [I0, ("PresetName", "FactoryDefaults")],
                                           rc), {})
                _, ev = self.cp.wait_event(sid, lambda p: "LastChange" in p, 5, n)
                self.assertEqual(cp.last_change(ev["LastChange"])[2],
                                 [("Volume", {"channel": "Master", "val": volume}),
                                  ("Mute", {"channel": "Master", "val": "0"})])
                self.assertEqual(self.call("GetVolume", [I0, ("Channel", "Master")], rc),
                                 {"CurrentVolume": volume})
        with self.assertRaises(cp.SoapError) as e:
            self.call("SelectPreset", [I0, ("PresetName", "Loud")], rc)
        self.assertEqual(e.exception.code, 701)
        self.cp.unsubscribe(self.dev, "RenderingControl", sid)

    def test_unknown_actions_reach_the_fallbacks(self):
        for service, action, text in (("AVTransport", "Record",
                                       "Not support AVTransportAction: Record"),
                                      ("ConnectionManager", "Frobnicate",
                                       "Not support ConnectionManagerAction: Frobnicate"),
                                      ("RenderingControl", "SetLoudness",
                                       "Not support RenderingControlAction: SetLoudness")):
            with self.subTest(action=action):
                mark = self.probe.mark()
                with self.assertRaises(cp.SoapError) as e:
                    self.cp.call(self.dev, service, action, [I0])
                self.assertEqual(e.exception.code, 401)
                self.assertTrue(self.probe.shows(text, mark))

    def test_library_calls(self):
        self.assertEqual(self.probe.cmd("play-pause"), -1)
        sid = self.cp.subscribe(self.dev, "AVTransport")
        self.load(f"{BASE}/long.wav")
        self.call("Play", [I0])
        self.wait_state("PLAYING")
        n = len(self.cp.received(sid))
        self.assertEqual(self.probe.cmd("play-pause"), 0)
        self.wait_event(sid, "PAUSED_PLAYBACK", n)
        self.wait_state("PAUSED_PLAYBACK")
        self.assertEqual(self.probe.cmd("play-pause"), 0)
        self.wait_state("PLAYING")
        self.assertEqual(self.probe.cmd("stop-playback"), 0)
        self.assertEqual(self.state(), "STOPPED")
        self.cp.unsubscribe(self.dev, "AVTransport", sid)

    def test_hostile_input(self):
        # Far over the request bound: the stack refuses the request.
        with self.assertRaises(cp.SoapError):
            self.load("http://x/" + "a" * (1 << 20))
        # Within the request bound but longer than any address the player
        # takes: refused whole, never cut into another address.
        with self.assertRaises(cp.SoapError) as e:
            self.load("http://x/" + "b" * 8000)
        self.assertEqual(e.exception.code, 402)
        self.load("qplay://q")
        for tracks in ("not json", '{"TracksMetaData": 5}', "[1,2,3]",
                       '{"TracksMetaData":[{"trackURIs":[7]},{"trackURIs":"x"},{}]}',
                       '{"TracksMetaData":[' + "[" * 5000 + "]" * 5000 + "]}"):
            with self.subTest(tracks=tracks[:40]):
                got = self.call("SetTracksInfo", [("StartingIndex", "-1"), ("NextIndex", "-1"),
                                                  ("TracksMetaData", tracks)], "QPlay")
                self.assertIn(got["NumberOfSuccess"], ("0", "3"))
                for target in ("2", "-5", "0", "99999999999999999999", "-99999999999999999999"):
                    self.call("Seek", [I0, ("Unit", "TRACK_NR"), ("Target", target)])
                    self.call("GetPositionInfo", [I0])
                self.call("GetMediaInfo", [I0])
                self.call("Play", [I0])
        self.call("Stop", [I0])
        # Track numbers out of range wrap round a real list, never past it.
        tracks = ('{"TracksMetaData":[' + ",".join(
            f'{{"trackURIs":["{BASE}/t{i}.wav"],"duration":"0:00:02"}}' for i in (1, 2, 3)) + "]}")
        self.call("SetTracksInfo", [("StartingIndex", "-1"), ("NextIndex", "-1"),
                                    ("TracksMetaData", tracks)], "QPlay")
        for target, track in (("2", "2"), ("-5", "3"), ("0", "3"), ("4", "1"),
                              ("99999999999999999999", "1"), ("-99999999999999999999", "3")):
            with self.subTest(target=target):
                self.call("Seek", [I0, ("Unit", "TRACK_NR"), ("Target", target)])
                pos = self.call("GetPositionInfo", [I0])
                self.assertEqual((pos["Track"], pos["TrackURI"]), (track, f"{BASE}/t{track}.wav"))
        self.load(f"{BASE}/long.wav")
        for target in ("99999999999:99:99", "-1:-1:-1", "::", "1:2", ":::::"):
            self.call("Seek", [I0, ("Unit", "REL_TIME"), ("Target", target)])
        self.assertIn(self.state(), ("STOPPED", "NO_MEDIA_PRESENT"))


def pids():
    return [int(p) for p in os.listdir("/proc") if p.isdigit()]


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


class StalledPlayer(unittest.TestCase):
    """A player service that stops answering: the renderer's stop gives up.
    A renderer of its own, since the player's client drops a stream whose
    answer timed out."""

    setUpClass = classmethod(Services.setUpClass.__func__)
    tearDownClass = classmethod(Services.tearDownClass.__func__)
    setUp = Services.setUp
    call = Services.call
    state = Services.state
    wait_state = Services.wait_state
    load = Services.load

    def test_stop_playback_gives_up_after_five_seconds(self):
        self.load(f"{BASE}/long.wav")
        self.call("Play", [I0])
        self.wait_state("PLAYING")
        player = next(p for p in pids() if comm(p) == "playerd")
        os.kill(player, signal.SIGSTOP)
        try:
            mark = self.probe.mark()
            t0 = time.monotonic()
            self.assertEqual(self.probe.cmd("stop-playback", 20), -1)
            self.assertGreater(time.monotonic() - t0, 4.5)
            self.assertLess(time.monotonic() - t0, 8)
            self.assertTrue(self.probe.shows("Error occur while stop render player!!", mark))
        finally:
            os.kill(player, signal.SIGCONT)


class UnconfirmedStop(unittest.TestCase):
    """A player service that restarted under a playing renderer: the new one
    takes the stop (nothing of the renderer's plays there) and so never
    reports a stop, and the renderer's own wait for it runs out. Its name
    sorts last: the classes before it keep the sandbox's player service."""

    setUpClass = classmethod(Services.setUpClass.__func__)
    call = Services.call
    state = Services.state
    wait_state = Services.wait_state
    load = Services.load

    @classmethod
    def tearDownClass(cls):
        Services.tearDownClass.__func__(cls)
        if hasattr(cls, "player"):
            cls.player.terminate()
            cls.player.wait()

    def test_stop_playback_gives_up_without_a_stopped_report(self):
        set_policy("done")
        self.load(f"{BASE}/long.wav")
        self.call("Play", [I0])
        self.wait_state("PLAYING")
        sock = "/var/run/orvan/player.sock"
        # The service takes its socket away as it ends (the sandbox reaps it
        # only at the close).
        os.kill(next(p for p in pids() if comm(p) == "playerd"), signal.SIGTERM)
        end = time.monotonic() + 10
        while os.path.exists(sock):
            self.assertLess(time.monotonic(), end, "the player service does not end")
            time.sleep(0.05)
        with open("/tmp/playerd-restarted.log", "wb") as log:
            type(self).player = subprocess.Popen(["playerd"], stdin=subprocess.DEVNULL,
                                                 stdout=log, stderr=log)
        end = time.monotonic() + 10
        while not os.path.exists(sock):
            self.assertLess(time.monotonic(), end, "no player service")
            time.sleep(0.05)
        mark = self.probe.mark()
        t0 = time.monotonic()
        self.assertEqual(self.probe.cmd("stop-playback", 20), -1)
        self.assertGreater(time.monotonic() - t0, 4.5)
        self.assertLess(time.monotonic() - t0, 8)
        self.assertTrue(self.probe.shows("waiting for stopped status timeout.", mark))
        self.assertFalse(self.probe.has("Error occur while stop render player!!", mark))
        # The new service serves the renderer: a new address plays.
        self.load(f"{BASE}/t1.wav")
        self.call("Play", [I0])
        self.assertTrue(self.probe.shows("render recv player status: 2, PLAYER_PLAYING.", mark))


if __name__ == "__main__":
    unittest.main(verbosity=2)
