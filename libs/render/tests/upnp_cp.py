"""A small UPnP control point on plain sockets: SSDP search, description,
SOAP actions and GENA subscriptions with a callback server of its own."""
import http.client
import http.server
import socket
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

SSDP_ADDR = ("239.255.255.250", 1900)
DEV_NS = "{urn:schemas-upnp-org:device-1-0}"
SOAP_NS = "http://schemas.xmlsoap.org/soap/envelope/"


def local(tag):
    return tag.split("}", 1)[-1]


def ssdp_message(data):
    """An SSDP datagram as (start line, headers with lower-case names)."""
    lines = data.decode("utf-8", "replace").split("\r\n")
    h = {}
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            h[k.strip().lower()] = v.strip()
    return lines[0], h


def search(bind_ip, st, timeout=3.0, want=None):
    """M-SEARCH for st; the response headers (lower-case names) of every answer,
    or as soon as want(headers) holds for one."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM, socket.IPPROTO_UDP)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(bind_ip))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
    s.bind((bind_ip, 0))
    msg = ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
           f"MX: 1\r\nST: {st}\r\n\r\n").encode()
    found = []
    end = time.monotonic() + timeout
    next_send = 0.0
    try:
        while time.monotonic() < end:
            if time.monotonic() >= next_send:
                s.sendto(msg, SSDP_ADDR)
                next_send = time.monotonic() + 1.0
            s.settimeout(max(0.05, min(end, next_send) - time.monotonic()))
            try:
                data, _ = s.recvfrom(8192)
            except socket.timeout:
                continue
            start, h = ssdp_message(data)
            if not start.startswith("HTTP/1.1 200"):
                continue
            found.append(h)
            if want and want(h):
                return [h]
    finally:
        s.close()
    return found


def http_request(url, method="GET", body=None, headers=None, timeout=20):
    u = urllib.parse.urlsplit(url)
    c = http.client.HTTPConnection(u.hostname, u.port or 80, timeout=timeout)
    try:
        c.request(method, u.path or "/", body=body, headers=headers or {})
        r = c.getresponse()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
    finally:
        c.close()


class Device:
    def __init__(self, location):
        self.location = location
        status, _, body = http_request(location)
        if status != 200:
            raise RuntimeError(f"description: HTTP {status}")
        self.xml = body
        self.root = ET.fromstring(body)
        dev = self.root.find(DEV_NS + "device")
        self.fields = {local(e.tag): (e.text or "") for e in dev if len(e) == 0}
        self.field_order = [local(e.tag) for e in dev]
        self.services = []
        for s in dev.find(DEV_NS + "serviceList"):
            self.services.append({local(e.tag): (e.text or "") for e in s})
        self.by_name = {s["serviceType"].split(":")[-2]: s for s in self.services}

    def url(self, path):
        return urllib.parse.urljoin(self.location, path)


class SoapError(Exception):
    def __init__(self, status, code, text):
        super().__init__(f"HTTP {status} UPnP error {code} {text}")
        self.status, self.code, self.text = status, code, text


def esc(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


class EventSink(http.server.ThreadingHTTPServer):
    daemon_threads = True


class ControlPoint:
    def __init__(self, bind_ip, strict=False):
        """strict: refuse (412) an event whose SID no SUBSCRIBE answer has
        named yet, as GUPnP does."""
        self.bind_ip = bind_ip
        self.strict = strict
        self.known = set()
        self.refused = 0
        self.events = {}  # sid -> [(seq, {var: value}, [var order], raw property dict)]
        self.cond = threading.Condition()
        cp = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_NOTIFY(self):
                n = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(n)
                sid = self.headers.get("SID", "")
                seq = int(self.headers.get("SEQ", "-1"))
                with cp.cond:
                    unknown = cp.strict and sid not in cp.known
                    cp.refused += unknown
                if unknown:
                    self.send_response(412)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()
                props = {}
                for p in ET.fromstring(body):
                    for v in p:
                        props[local(v.tag)] = v.text or ""
                with cp.cond:
                    cp.events.setdefault(sid, []).append((seq, props))
                    cp.cond.notify_all()

            def log_message(self, *a):
                pass

        self.server = EventSink((bind_ip, 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def call(self, dev, service, action, args=(), timeout=30):
        """Invokes action; the output arguments as an ordered list of pairs.
        args: (name, value) or (name, value, extra attribute text)."""
        s = dev.by_name[service]
        parts = []
        for a in args:
            attrs = (" " + a[2]) if len(a) > 2 else ""
            parts.append(f"<{a[0]}{attrs}>{esc(a[1])}</{a[0]}>")
        body = ('<?xml version="1.0" encoding="utf-8"?>'
                f'<s:Envelope xmlns:s="{SOAP_NS}" '
                's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
                f'<u:{action} xmlns:u="{s["serviceType"]}">{"".join(parts)}</u:{action}>'
                '</s:Body></s:Envelope>').encode()
        status, _, resp = http_request(
            dev.url(s["controlURL"]), "POST", body,
            {"Content-Type": 'text/xml; charset="utf-8"',
             "SOAPACTION": f'"{s["serviceType"]}#{action}"'}, timeout=timeout)
        if status != 200:
            code, text = None, ""
            try:
                root = ET.fromstring(resp)
                for e in root.iter():
                    if local(e.tag) == "errorCode":
                        code = int(e.text)
                    elif local(e.tag) == "errorDescription":
                        text = e.text or ""
            except ET.ParseError:
                pass
            raise SoapError(status, code, text)
        root = ET.fromstring(resp)
        bodyel = root.find(f"{{{SOAP_NS}}}Body")
        answer = list(bodyel)[0]
        if local(answer.tag) != action + "Response":
            raise RuntimeError("unexpected answer " + answer.tag)
        return [(local(e.tag), e.text or "") for e in answer]

    def subscribe(self, dev, service, timeout=300, read_after=0.0):
        """read_after: seconds before the answer is read, as a busy control
        point takes them."""
        s = dev.by_name[service]
        host, port = self.server.server_address
        u = urllib.parse.urlsplit(dev.url(s["eventSubURL"]))
        c = http.client.HTTPConnection(u.hostname, u.port or 80, timeout=20)
        try:
            c.request("SUBSCRIBE", u.path, headers={
                "CALLBACK": f"<http://{host}:{port}/{service}>", "NT": "upnp:event",
                "TIMEOUT": f"Second-{timeout}"})
            time.sleep(read_after)
            r = c.getresponse()
            r.read()
            status, sid = r.status, r.getheader("SID", "")
        finally:
            c.close()
        if status != 200:
            raise RuntimeError(f"SUBSCRIBE: HTTP {status}")
        with self.cond:
            self.known.add(sid)
        return sid

    def unsubscribe(self, dev, service, sid):
        s = dev.by_name[service]
        status, _, _ = http_request(dev.url(s["eventSubURL"]), "UNSUBSCRIBE", None, {"SID": sid})
        return status

    def received(self, sid):
        with self.cond:
            return list(self.events.get(sid, []))

    def wait_event(self, sid, pred, timeout=10.0, start=0):
        """The first event of sid from index start on whose properties
        satisfy pred; its index and properties. Raises on timeout."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                evs = self.events.get(sid, [])
                for i in range(start, len(evs)):
                    if pred(evs[i][1]):
                        return i, evs[i][1]
                left = end - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no matching event on {sid}: {evs[start:]}")
                self.cond.wait(left)


def last_change(text):
    """The variables of a LastChange text: (namespace, [(name, attributes)])."""
    root = ET.fromstring(text)
    inst = root[0]
    return root.tag.split("}")[0].lstrip("{"), inst.get("val"), \
        [(local(e.tag), dict(e.attrib)) for e in inst]


def state_of(props):
    if "LastChange" not in props:
        return None
    _, _, vars_ = last_change(props["LastChange"])
    for name, attrs in vars_:
        if name == "TransportState":
            return attrs.get("val")
    return None
