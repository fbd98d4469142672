#!/usr/bin/env python3
"""A stand-in for the track platform on loopback, for the tests.

usage: ximalaya_stub.py CONFIG LOG PORTFILE

Answers POST /oauth2/secure_access_token and GET /search/tracks. Before each
answer it re-reads CONFIG (JSON: secret, app_key, token, expires_in,
omit_token, search_body, endless: the search answer never ends) and checks the request's signature by computing it
itself; it appends one JSON line per request to LOG (path, method, raw
parameter text, decoded parameters, sig_ok) and writes its port to PORTFILE
once it listens.
"""
import base64
import hashlib
import hmac
import json
import os
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONFIG, LOG, PORTFILE = sys.argv[1:4]
log_lock = threading.Lock()
ESCAPED = ("q", "tag_name")


def decode(raw):
    """Splits name=value pairs; only the escaped parameters are unescaped."""
    params = {}
    for pair in raw.split("&"):
        name, _, value = pair.partition("=")
        params[name] = urllib.parse.unquote(value) if name in ESCAPED else value
    return params


def signature(params, secret):
    plain = "&".join("%s=%s" % (k, params[k]) for k in sorted(params) if k != "sig")
    b64 = base64.b64encode(plain.encode())
    mac = hmac.new(secret.encode(), b64, hashlib.sha1).digest()
    return hashlib.md5(mac).hexdigest()


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def endless(self):
        """A body without end, until the client gives up."""
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        block = b'{"tracks":[' + b" " * 65536
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            self.close_connection = True

    def handle_request(self, path, raw):
        with open(CONFIG) as f:
            cfg = json.load(f)
        params = decode(raw)
        sig_ok = params.get("sig") == signature(params, cfg["secret"])
        with log_lock, open(LOG, "a") as f:
            f.write(json.dumps({"path": path, "method": self.command, "raw": raw,
                                "params": params, "sig_ok": sig_ok}) + "\n")
        if not sig_ok:
            return self.answer(403, '{"error_no": 206, "error_desc": "bad signature"}')
        if path == "/oauth2/secure_access_token" and self.command == "POST":
            if cfg.get("omit_token"):
                return self.answer(200, '{"error_no": 100}')
            return self.answer(200, json.dumps({"access_token": cfg["token"],
                                                "expires_in": str(cfg["expires_in"])}))
        if path == "/search/tracks" and self.command == "GET":
            if params.get("access_token") != cfg["token"]:
                return self.answer(401, '{"error_no": 201, "error_desc": "bad token"}')
            if cfg.get("endless"):
                return self.endless()
            return self.answer(200, cfg["search_body"])
        return self.answer(404, "{}")

    def do_GET(self):
        path, _, query = self.path.partition("?")
        self.handle_request(path, query)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.handle_request(self.path, self.rfile.read(length).decode())


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORTFILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))

os.rename(PORTFILE + ".tmp", PORTFILE)
server.serve_forever()
