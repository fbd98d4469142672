"""A static HTTP file server that honours byte ranges, as media servers do,
so that the player can seek in a stream: media_server.py PORT BIND DIR [LOG].
With LOG, each request's method and path go there, a line each, as it comes."""
import http.server
import os
import re
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    request_log = None

    def send_head(self):
        if self.request_log:
            with open(self.request_log, "a") as f:
                f.write(f"{self.command} {self.path}\n")
        path = self.translate_path(self.path)
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
        if not m or not os.path.isfile(path):
            return super().send_head()
        size = os.path.getsize(path)
        first = int(m.group(1)) if m.group(1) else max(0, size - int(m.group(2) or 0))
        last = int(m.group(2)) if m.group(1) and m.group(2) else size - 1
        if first >= size or last < first:
            self.send_error(416)
            return None
        last = min(last, size - 1)
        f = open(path, "rb")
        f.seek(first)
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        self.remaining = last - first + 1
        return f

    def copyfile(self, source, outputfile):
        left = getattr(self, "remaining", None)
        if left is None:
            return super().copyfile(source, outputfile)
        while left > 0:
            chunk = source.read(min(65536, left))
            if not chunk:
                break
            outputfile.write(chunk)
            left -= len(chunk)

    def end_headers(self):
        if not self.headers.get("Range"):
            self.send_header("Accept-Ranges", "bytes")
        super().end_headers()

    def log_message(self, *a):
        pass


if __name__ == "__main__":
    port, bind, root = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    if len(sys.argv) > 4:
        Handler.request_log = os.path.abspath(sys.argv[4])
    os.chdir(root)
    http.server.ThreadingHTTPServer((bind, port), Handler).serve_forever()
