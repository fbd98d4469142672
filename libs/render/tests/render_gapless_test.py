"""Gapless play in the device sandbox's private network, driven by the
plain-socket control point: a track queued with SetNextAVTransportURI follows
the current one at its end, with media from a real HTTP server that notes
every fetch and the real player and event services."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import upnp_cp as cp  # noqa: E402
from render_fixture import BASE, IP, RENDERER, Media, Probe, set_policy  # noqa: E402

I0 = ("InstanceID", "0")
STATUS_PLAYING = 4
T1, T2, T3 = (f"{BASE}/t{i}.wav" for i in (1, 2, 3))


def didl(title):
    return ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/"><item id="1">'
            f'<dc:title>{title}</dc:title></item></DIDL-Lite>')


def variables(props):
    """A LastChange's variables, name to value; {} for other properties."""
    if "LastChange" not in props:
        return {}
    return {n: a.get("val") for n, a in cp.last_change(props["LastChange"])[2]}


class Gapless(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.media = Media()
        set_policy("done")
        cls.probe = Probe.started()
        found = cp.search(IP, RENDERER, 6)
        assert found, "renderer not found"
        cls.dev = cp.Device(found[0]["location"])
        cls.cp = cp.ControlPoint(IP)

    @classmethod
    def tearDownClass(cls):
        cls.cp.close()
        cls.probe.close()
        cls.media.close()

    def setUp(self):
        set_policy("done")
        self.call("Stop", [I0])
        self.sid = self.cp.subscribe(self.dev, "AVTransport")
        self.cp.wait_event(self.sid, lambda p: True)
        self.fetched_before = len(self.media.requests())

    def tearDown(self):
        self.cp.unsubscribe(self.dev, "AVTransport", self.sid)

    def call(self, action, args=()):
        return dict(self.cp.call(self.dev, "AVTransport", action, args))

    def load(self, uri, meta=""):
        self.call("SetAVTransportURI", [I0, ("CurrentURI", uri), ("CurrentURIMetaData", meta)])

    def queue(self, uri, meta=""):
        self.call("SetNextAVTransportURI", [I0, ("NextURI", uri), ("NextURIMetaData", meta)])

    def fetches(self, url):
        path = url[len(BASE):]
        return [m for m, p in self.media.requests()[self.fetched_before:] if p == path and m == "GET"]

    def wait_vars(self, pred, start=0, timeout=10):
        """Index and variables of the first LastChange from start on that pred accepts."""
        i, props = self.cp.wait_event(self.sid, lambda p: pred(variables(p)), timeout, start)
        return i, variables(props)

    def wait_state(self, state, start=0, timeout=10):
        return self.wait_vars(lambda v: v.get("TransportState") == state, start, timeout)

    def reports(self, mark):
        """The player states the renderer was told of since mark."""
        with self.probe.cond:
            return [s.rsplit(" ", 1)[1].rstrip(".") for s in self.probe.lines[mark:]
                    if "render recv player status" in s]

    def events(self, start=0):
        return [variables(p) for _, p in self.cp.received(self.sid)[start:]]

    def test_next_track_follows_the_current_at_its_end(self):
        self.load(T1, didl("one"))
        n = len(self.cp.received(self.sid))
        self.queue(T2, didl("two"))
        self.wait_vars(lambda v: v.get("NextAVTransportURI") == T2, n)
        media = self.call("GetMediaInfo", [I0])
        self.assertEqual((media["CurrentURI"], media["NextURI"], media["NextURIMetaData"]),
                         (T1, T2, didl("two")))
        n = len(self.cp.received(self.sid))
        mark = self.probe.mark()
        self.call("Play", [I0])
        i, _ = self.wait_state("PLAYING", n)
        # The renderer holds the output already: the next track needs no new
        # grant, so an arbiter that no longer answers cannot hold it up.
        set_policy("silent")

        # At the end of the first the events name the second as current.
        j, ev = self.wait_vars(lambda v: v.get("CurrentTrackURI") == T2, i + 1)
        self.assertEqual((ev["AVTransportURI"], ev["CurrentTrackMetaData"],
                          ev["NextAVTransportURI"], ev["NextAVTransportURIMetaData"]),
                         (T2, didl("two"), "", ""))
        k, _ = self.wait_state("PLAYING", j + 1)
        # Playback went on: never stopped or paused between the two.
        self.assertNotIn("STOPPED", [v.get("TransportState") for v in self.events(i + 1)[:k - i]])
        self.assertNotIn("PAUSED_PLAYBACK",
                         [v.get("TransportState") for v in self.events(i + 1)[:k - i]])
        self.assertEqual(self.probe.cmd("registry"), STATUS_PLAYING)
        self.assertEqual(self.probe.count("event dlna play", mark), 1)
        # The second was asked for in answer to the first's end, nothing between.
        self.probe.wait_line(lambda s: len(self.reports(mark)) >= 5, 10, mark)
        self.assertEqual(self.reports(mark)[:5], ["PLAYER_TRANSPORT", "PLAYER_PLAYING",
                                                  "PLAYER_STOPPED", "PLAYER_TRANSPORT",
                                                  "PLAYER_PLAYING"])
        pos = self.call("GetPositionInfo", [I0])
        self.assertEqual((pos["TrackURI"], pos["TrackMetaData"]), (T2, didl("two")))
        media = self.call("GetMediaInfo", [I0])
        self.assertEqual((media["CurrentURI"], media["NextURI"]), (T2, ""))

        # The second ends as any track does, and nothing follows it.
        self.wait_state("STOPPED", k + 1)
        self.assertEqual((len(self.fetches(T1)), len(self.fetches(T2))), (1, 1))

    def test_queued_track_is_reported_and_taken_back(self):
        self.load(T1)
        self.queue(T2, didl("two"))
        # A control point that subscribes now learns of the queued track.
        late = cp.ControlPoint(IP)
        try:
            sid = late.subscribe(self.dev, "AVTransport")
            _, first = late.wait_event(sid, lambda p: True)
            self.assertEqual((variables(first)["NextAVTransportURI"],
                              variables(first)["NextAVTransportURIMetaData"]), (T2, didl("two")))
            late.unsubscribe(self.dev, "AVTransport", sid)
        finally:
            late.close()
        # An empty address takes it back.
        n = len(self.cp.received(self.sid))
        self.queue("")
        self.wait_vars(lambda v: v.get("NextAVTransportURI") == "", n)
        self.assertEqual(self.call("GetMediaInfo", [I0])["NextURI"], "")
        # Longer than any address the player takes: refused, the queue kept.
        self.queue(T2)
        with self.assertRaises(cp.SoapError) as e:
            self.queue("http://x/" + "b" * 8000)
        self.assertEqual(e.exception.code, 402)
        self.assertEqual(self.call("GetMediaInfo", [I0])["NextURI"], T2)

    def test_stop_and_a_new_address_clear_the_queued_track(self):
        for clear in ("Stop", "SetAVTransportURI"):
            with self.subTest(clear=clear):
                self.call("Stop", [I0])
                self.fetched_before = len(self.media.requests())
                self.load(T1)
                n = len(self.cp.received(self.sid))
                self.call("Play", [I0])
                i, _ = self.wait_state("PLAYING", n)
                self.queue(T2)
                if clear == "Stop":
                    self.call("Stop", [I0])
                else:
                    self.load(T3)
                self.wait_vars(lambda v: v.get("NextAVTransportURI") == "", i + 1)
                self.assertEqual(self.call("GetMediaInfo", [I0])["NextURI"], "")
                # What plays then ends without a track after it.
                if clear == "SetAVTransportURI":
                    n = len(self.cp.received(self.sid))
                    self.call("Play", [I0])
                    j, _ = self.wait_state("PLAYING", n)
                    self.wait_state("STOPPED", j + 1)
                    self.assertEqual(self.call("GetPositionInfo", [I0])["TrackURI"], T3)
                    self.assertEqual(len(self.fetches(T3)), 1)
                self.assertEqual(self.fetches(T2), [])

    def test_a_qplay_track_list_goes_first(self):
        self.load("qplay://queue-9")
        tracks = ('{"TracksMetaData":[' + ",".join(
            f'{{"trackURIs":["{u}"],"duration":"00:00:02"}}' for u in (T1, T2)) + "]}")
        self.assertEqual(dict(self.cp.call(self.dev, "QPlay", "SetTracksInfo", [
            ("QueueID", "queue-9"), ("StartingIndex", "-1"), ("NextIndex", "-1"),
            ("TracksMetaData", tracks)])), {"NumberOfSuccess": "2"})
        # The controller picks the first track, then plays.
        self.call("Seek", [I0, ("Unit", "TRACK_NR"), ("Target", "1")])
        n = len(self.cp.received(self.sid))
        self.call("Play", [I0])
        i, _ = self.wait_state("PLAYING", n)
        self.queue(T3)
        i, _ = self.wait_state("STOPPED", i + 1)
        self.wait_state("PLAYING", i + 1)
        pos = self.call("GetPositionInfo", [I0])
        self.assertEqual((pos["Track"], pos["TrackURI"]), ("2", T2))
        self.call("Stop", [I0])
        self.assertEqual(self.fetches(T3), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
