#!/usr/bin/env python3
"""Stand-ins for the two language services on loopback, for the tests.

usage: corvo_stub.py CONFIG LOG PORTFILE DEVICE_PORT

The language service listens on a free port (written to PORTFILE), the
device service on DEVICE_PORT. Before each answer the stub re-reads CONFIG
(JSON: app_id, robot_key, nlp and device, each {"mode":
"answer"|"drop"|"endless", "body": text}; "endless" sends a body that never
ends); it checks the language service's signature by computing it
itself, and appends one JSON line per request to LOG (service, path,
content_type, raw body, sig_ok).
"""
import hashlib
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONFIG, LOG, PORTFILE, DEVICE_PORT = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
log_lock = threading.Lock()


def handler_for(service, want_path):
    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_POST(self):
            with open(CONFIG) as f:
                cfg = json.load(f)
            length = int(self.headers.get("Content-Length", "0"))
            raw = self.rfile.read(length).decode()
            sig_ok = None
            if service == "nlp":
                try:
                    req = json.loads(raw)
                    text = cfg["app_id"] + cfg["robot_key"] + str(req["timestamp"])
                    sig_ok = req["signature"] == hashlib.sha1(text.encode()).hexdigest()
                except (ValueError, KeyError, TypeError):
                    sig_ok = False
            with log_lock, open(LOG, "a") as f:
                f.write(json.dumps({"service": service, "path": self.path, "raw": raw,
                                    "content_type": self.headers.get("Content-Type"),
                                    "sig_ok": sig_ok}) + "\n")
            plan = cfg[service]
            if plan["mode"] == "drop" or self.path != want_path:
                self.close_connection = True
                return
            if plan["mode"] == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                block = b'{"content":' + b" " * 65536
                try:
                    while True:
                        self.wfile.write(block)
                except OSError:
                    self.close_connection = True
                return
            status = 200
            if sig_ok is False:
                status, plan = 403, {"body": '{"code": 403, "msg": "bad signature"}'}
            data = plan["body"].encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

    return Handler


nlp = ThreadingHTTPServer(("127.0.0.1", 0), handler_for("nlp", "/nlp_smart_cloud/Query"))
device = ThreadingHTTPServer(("127.0.0.1", DEVICE_PORT),
                             handler_for("device", "/DeviceServer/device"))
threading.Thread(target=device.serve_forever, daemon=True).start()
with open(PORTFILE + ".tmp", "w") as f:
    f.write(str(nlp.server_address[1]))
os.rename(PORTFILE + ".tmp", PORTFILE)
nlp.serve_forever()
