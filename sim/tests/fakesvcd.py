#!/usr/bin/python3
"""A stand-in platform daemon for testing how the sandbox starts and stops
daemons. usage: fakesvcd MODE SOCKET
  serve     create SOCKET after a short delay, answer "pong", exit 0 on SIGTERM
  stubborn  like serve, but ignore SIGTERM
  never     never create SOCKET
  crash     exit with status 3 at once
"""
import os
import signal
import socket
import sys
import time

mode, path = sys.argv[1], sys.argv[2]
print(f"fakesvcd: starting ({mode})", file=sys.stderr, flush=True)
if mode == "crash":
    sys.exit(3)


def on_term(_s, _f):
    print("fakesvcd: stopping on SIGTERM", file=sys.stderr, flush=True)
    sys.exit(0)


signal.signal(signal.SIGTERM, signal.SIG_IGN if mode == "stubborn" else on_term)
if mode == "never":
    while True:
        time.sleep(1)
# Being slow to get ready is what the sandbox has to wait for.
time.sleep(0.3)
srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
srv.bind(path)
srv.listen(4)
while True:
    conn, _ = srv.accept()
    with conn:
        conn.sendall(b"pong\n")
