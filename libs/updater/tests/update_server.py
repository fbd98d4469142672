#!/usr/bin/python3
"""An update server for tests: serves a directory over HTTP on 127.0.0.1.

usage: update_server.py ROOT PORT LOG [--cut N] [--extra N] [--refuse N]
  LOG gets one line per request: the request line as received.
  --cut N     sends at most N bytes of each file body, then closes.
  --extra N   sends N bytes more than each file holds.
  --late N    sends each file without Content-Length, then N bytes more in a
              later write.
  --refuse N  closes the first N connections for files under v*/ at once.
Writes LOG.ready once listening.
"""
import http.server
import os
import sys
import threading
import time


def main():
    root, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    opts = {"--cut": None, "--extra": 0, "--refuse": 0, "--late": 0}
    args = sys.argv[4:]
    for i in range(0, len(args), 2):
        opts[args[i]] = int(args[i + 1])
    lock = threading.Lock()
    state = {"refused": 0}

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

        def log_message(self, *a):
            pass

        def do_GET(self):
            with lock, open(log, "a") as f:
                f.write(self.requestline + "\n")
            under_version = self.path.split("/")[-2:-1] and self.path.split("/")[-2].startswith("v")
            if under_version and not self.path.endswith(".ini") and not self.path.endswith(".sig"):
                with lock:
                    refuse = state["refused"] < opts["--refuse"]
                    state["refused"] += 1 if refuse else 0
                if refuse:
                    self.close_connection = True
                    return
                if opts["--late"]:
                    return self.send_late()
                if opts["--cut"] is not None or opts["--extra"]:
                    return self.send_altered()
            super().do_GET()

        def served_file(self):
            """The requested file's bytes, or None after answering 404."""
            try:
                with open(self.translate_path(self.path), "rb") as f:
                    return f.read()
            except OSError:
                self.send_error(404)
                return None

        def send_altered(self):
            data = self.served_file()
            if data is None:
                return
            data += b"X" * opts["--extra"]
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if opts["--cut"] is not None:
                data = data[:opts["--cut"]]
            self.wfile.write(data)
            self.close_connection = True

        def send_late(self):
            data = self.served_file()
            if data is None:
                return
            self.send_response(200)
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            time.sleep(0.1)
            self.wfile.write(b"X" * opts["--late"])
            self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    with open(log + ".ready", "w"):
        pass
    server.serve_forever()


if __name__ == "__main__":
    main()
