"""The renderer in the device sandbox's private network, found and driven by
GUPnP's control point: discovery, description, actions and LastChange events
through a UPnP stack that is not ours, with media from a real HTTP server and
the real player and event services."""
import os
import sys
import time
import unittest
import xml.etree.ElementTree as ET

import gi

# No settings store in the sandbox: GLib's would complain on every start.
os.environ.setdefault("GSETTINGS_BACKEND", "memory")

gi.require_version("GLib", "2.0")
gi.require_version("GSSDP", "1.6")
gi.require_version("GUPnP", "1.6")
from gi.repository import GLib, GObject, GSSDP, GUPnP  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_fixture import BASE, MAC, RENDERER, SINK_TYPES, Media, Probe, set_policy  # noqa: E402

SERVICES = ["RenderingControl", "ConnectionManager", "AVTransport", "QPlay"]
AVT = "urn:schemas-upnp-org:service:AVTransport:1"
RCS = "urn:schemas-upnp-org:service:RenderingControl:1"
CMS = "urn:schemas-upnp-org:service:ConnectionManager:1"
I0 = ("InstanceID", "0")


def spin(pred, timeout, what):
    """Runs GLib's main loop, where GUPnP does all its work, until pred holds."""
    end = time.monotonic() + timeout
    loop = GLib.MainLoop()
    held = []

    def check():
        if pred():
            held.append(True)
        elif time.monotonic() < end:
            return True
        loop.quit()
        return False

    GLib.timeout_add(10, check)
    loop.run()
    if not held:
        raise AssertionError(f"timed out waiting for {what}")


def until(fetch, pred, timeout, what):
    """Fetches (through GUPnP) until pred accepts what came; returns it."""
    end = time.monotonic() + timeout
    while True:
        got = fetch()
        if pred(got):
            return got
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}: {got}")
        time.sleep(0.1)


def values(last_change):
    """The variables of a LastChange text, name to "val", in order."""
    root = ET.fromstring(last_change)
    inst = root[0]
    return [(v.tag.split("}")[-1], v.get("val")) for v in inst]


def seconds(text):
    h, m, s = (int(x) for x in text.split(":"))
    return h * 3600 + m * 60 + s


class Events:
    """The LastChange texts a service proxy was notified of."""

    def __init__(self, proxy):
        self.proxy = proxy
        self.texts = []
        proxy.add_notify("LastChange", GObject.TYPE_STRING, self._on, None)
        proxy.set_subscribed(True)

    def _on(self, proxy, variable, value, data):
        self.texts.append(value)

    def wait(self, pred, start=0, timeout=10.0, what="event"):
        """Index and variables of the first event from start on that pred
        accepts."""
        found = []

        def seen():
            found[:] = [i for i in range(start, len(self.texts))
                        if pred(dict(values(self.texts[i])))][:1]
            return bool(found)

        spin(seen, timeout, what)
        return found[0], dict(values(self.texts[found[0]]))

    def state(self, want, start=0, timeout=10.0):
        return self.wait(lambda v: v.get("TransportState") == want, start, timeout, want)[0]


class GupnpControlPoint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = Media()
        set_policy("done")
        cls.probe = Probe.started(fallbacks=True)
        cls.context = GUPnP.Context.new_full("wlan0", None, 0, GSSDP.UDAVersion.VERSION_1_0)
        cls.cp = GUPnP.ControlPoint.new(cls.context, RENDERER)
        cls.devices = []
        cls.cp.connect("device-proxy-available", lambda cp, dev: cls.devices.append(dev))
        cls.cp.set_active(True)

    @classmethod
    def tearDownClass(cls):
        cls.cp.set_active(False)
        cls.probe.close()
        cls.media.close()

    def device(self):
        udn = "uuid:velmarind-" + MAC.replace(":", "") + "_MR"
        spin(lambda: any(d.get_udn() == udn for d in self.devices), 10, "the renderer")
        return next(d for d in self.devices if d.get_udn() == udn)

    def call(self, service, action, args=(), outs=()):
        """Runs an action; the named answers as texts."""
        act = GUPnP.ServiceProxyAction.new_from_list(
            action, [n for n, _ in args], [GObject.Value(GObject.TYPE_STRING, v) for _, v in args])
        done = []
        service.call_action_async(act, None, lambda proxy, res, data: done.append(res), None)
        spin(lambda: done, 30, action)
        service.call_action_finish(done[0])
        ok, got = act.get_result_list(list(outs), [GObject.TYPE_STRING] * len(outs))
        self.assertTrue(ok, action)
        return dict(zip(outs, got))

    def state(self, av):
        return self.call(av, "GetTransportInfo", [I0], ("CurrentTransportState",))[
            "CurrentTransportState"]

    def rel_time(self, av):
        return seconds(self.call(av, "GetPositionInfo", [I0], ("RelTime",))["RelTime"])

    def introspect(self, service):
        done = []
        service.introspect_async(None, lambda proxy, res, data: done.append(res), None)
        spin(lambda: done, 10, "the service description")
        return service.introspect_finish(done[0])

    def test_play_pause_seek_volume_stop(self):
        dev = self.device()
        mac = MAC.replace(":", "")
        self.assertEqual(dev.get_friendly_name(), "Harmovista-" + mac[:7])
        self.assertEqual((dev.get_manufacturer(), dev.get_model_name(), dev.get_model_number()),
                         ("Kestrel", "orvan", "001"))
        # GUPnP lists the services in an order of its own.
        self.assertEqual(sorted(s.get_service_type() for s in dev.list_services()),
                         sorted([f"urn:schemas-upnp-org:service:{n}:1" for n in SERVICES[:3]] +
                                ["urn:schemas-tencent-com:service:QPlay:1"]))
        av, rc, cm = (dev.get_service(t) for t in (AVT, RCS, CMS))
        # GUPnP reads the descriptions the way control points do.
        volume = self.introspect(rc).get_state_variable("Volume")
        self.assertEqual((volume.minimum, volume.maximum, volume.step), (0, 100, 1))
        self.assertEqual([a.name for a in self.introspect(av).get_action("Seek").arguments],
                         ["InstanceID", "Unit", "Target"])
        # Every action the UPnP AV:1 templates require, as GUPnP reads them.
        for proxy, required in ((av, {"SetAVTransportURI", "GetMediaInfo", "GetTransportInfo",
                                      "GetPositionInfo", "GetDeviceCapabilities",
                                      "GetTransportSettings", "Stop", "Play", "Seek", "Next",
                                      "Previous"}),
                                (rc, {"ListPresets", "SelectPreset"}),
                                (cm, {"GetProtocolInfo", "GetCurrentConnectionIDs",
                                      "GetCurrentConnectionInfo"})):
            names = {a.name for a in self.introspect(proxy).list_actions()}
            self.assertLessEqual(required, names, proxy.get_service_type())

        av_events = Events(av)
        av_events.state("STOPPED")
        url = f"{BASE}/long.wav"
        self.call(av, "SetAVTransportURI", [I0, ("CurrentURI", url), ("CurrentURIMetaData", "")])
        self.assertEqual(self.call(av, "GetMediaInfo", [I0], ("NrTracks", "CurrentURI")),
                         {"NrTracks": "1", "CurrentURI": url})

        n = len(av_events.texts)
        self.call(av, "Play", [I0, ("Speed", "1")])
        i = av_events.state("TRANSITIONING", n)
        _, ev = av_events.wait(lambda v: v.get("TransportState") == "PLAYING", i + 1)
        self.assertEqual((ev["TransportStatus"], ev["CurrentTransportActions"]), ("OK", "Play,Stop"))
        self.assertEqual(self.state(av), "PLAYING")
        pos = self.call(av, "GetPositionInfo", [I0], ("Track", "TrackDuration", "TrackURI", "RelTime"))
        self.assertEqual((pos["Track"], pos["TrackDuration"], pos["TrackURI"]),
                         ("1", "00:11:40", url))
        until(lambda: self.rel_time(av), lambda t: t >= seconds(pos["RelTime"]) + 2, 10,
              "the position to advance")

        n = len(av_events.texts)
        self.call(av, "Pause", [I0])
        av_events.state("PAUSED_PLAYBACK", n)
        n = len(av_events.texts)
        self.call(av, "Play", [I0, ("Speed", "1")])
        av_events.state("PLAYING", n)

        self.call(av, "Seek", [I0, ("Unit", "REL_TIME"), ("Target", "0:05:00")])
        until(lambda: self.rel_time(av), lambda t: 300 <= t <= 303, 15,
              "the position after the seek")

        rc_events = Events(rc)
        rc_events.wait(lambda v: "Volume" in v, what="the first volume event")
        n = len(rc_events.texts)
        self.assertEqual(self.call(rc, "SetVolume", [I0, ("Channel", "Master"),
                                                     ("DesiredVolume", "35")], ("Volume",)),
                         {"Volume": "35"})
        rc_events.wait(lambda v: v.get("Volume") == "35", n, what="the volume event")
        self.assertEqual(self.call(rc, "GetVolume", [I0, ("Channel", "Master")], ("CurrentVolume",)),
                         {"CurrentVolume": "35"})

        info = self.call(cm, "GetProtocolInfo", [], ("Source", "Sink"))
        self.assertEqual(info["Source"], "")
        self.assertEqual(info["Sink"].split(","), [f"http-get:*:{t}:*" for t in SINK_TYPES])

        # Mute and the one preset, as GUPnP sends them.
        n = len(rc_events.texts)
        self.call(rc, "SetMute", [I0, ("Channel", "Master"), ("DesiredMute", "1")])
        rc_events.wait(lambda v: v.get("Mute") == "1" and v.get("Volume") == "35", n,
                       what="the mute event")
        self.assertEqual(self.call(rc, "GetMute", [I0, ("Channel", "Master")], ("CurrentMute",)),
                         {"CurrentMute": "1"})
        self.assertEqual(self.call(rc, "ListPresets", [I0], ("CurrentPresetNameList",)),
                         {"CurrentPresetNameList": "FactoryDefaults"})
        n = len(rc_events.texts)
        self.call(rc, "SelectPreset", [I0, ("PresetName", "FactoryDefaults")])
        rc_events.wait(lambda v: v.get("Mute") == "0" and v.get("Volume") == "38", n,
                       what="the preset's volume")

        n = len(av_events.texts)
        self.call(av, "Stop", [I0])
        # Evented as the query then reads it.
        av_events.state("STOPPED", n)
        self.assertEqual(self.state(av), "STOPPED")
        av.set_subscribed(False)
        rc.set_subscribed(False)

    def test_gapless_next_track(self):
        av = self.device().get_service(AVT)
        self.assertEqual(
            [(a.name, a.direction) for a in
             self.introspect(av).get_action("SetNextAVTransportURI").arguments],
            [("InstanceID", GUPnP.ServiceActionArgDirection.IN),
             ("NextURI", GUPnP.ServiceActionArgDirection.IN),
             ("NextURIMetaData", GUPnP.ServiceActionArgDirection.IN)])
        events = Events(av)
        events.wait(lambda v: "TransportState" in v, what="the first event")
        first, second = f"{BASE}/t1.wav", f"{BASE}/t2.wav"
        self.call(av, "SetAVTransportURI", [I0, ("CurrentURI", first), ("CurrentURIMetaData", "")])
        self.call(av, "SetNextAVTransportURI", [I0, ("NextURI", second), ("NextURIMetaData", "")])
        self.assertEqual(self.call(av, "GetMediaInfo", [I0], ("NextURI",)), {"NextURI": second})
        n = len(events.texts)
        self.call(av, "Play", [I0, ("Speed", "1")])
        i = events.state("PLAYING", n)
        # At the first's end the second is announced as current and plays.
        j, ev = events.wait(lambda v: v.get("CurrentTrackURI") == second, i + 1,
                            what="the second as current")
        self.assertEqual((ev["AVTransportURI"], ev["NextAVTransportURI"]), (second, ""))
        events.state("PLAYING", j + 1)
        self.assertEqual(self.call(av, "GetPositionInfo", [I0], ("TrackURI",)),
                         {"TrackURI": second})
        self.call(av, "Stop", [I0])
        av.set_subscribed(False)

    def test_refused_actions(self):
        # An address longer than the player takes, and an action the
        # renderer does not know: SOAP faults GUPnP hands on with their codes.
        av = self.device().get_service(AVT)
        mark = self.probe.mark()
        for args, action, code in (([I0, ("CurrentURI", "http://x/" + "b" * 8000),
                                     ("CurrentURIMetaData", "")], "SetAVTransportURI", 402),
                                   ([I0], "Next", 711), ([I0], "Record", 401)):
            with self.subTest(action=action):
                with self.assertRaises(GLib.Error) as e:
                    self.call(av, action, args)
                self.assertEqual(e.exception.code, code)
        self.assertTrue(self.probe.shows("Not support AVTransportAction: Record", mark))


if __name__ == "__main__":
    unittest.main(verbosity=2)
