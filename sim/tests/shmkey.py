#!/usr/bin/python3
"""SysV shared memory probe. usage: shmkey.py create KEY UNTIL_FILE | probe KEY
create: makes a segment with KEY, then waits until UNTIL_FILE exists.
probe:  exit status 0 when a segment with KEY exists, 1 when none does."""
import ctypes
import errno
import os
import sys
import time

IPC_CREAT, IPC_EXCL = 0o1000, 0o2000
libc = ctypes.CDLL(None, use_errno=True)
key = int(sys.argv[2], 0)
if sys.argv[1] == "create":
    if libc.shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0o600) < 0:
        sys.exit(f"shmget: {os.strerror(ctypes.get_errno())}")
    print("created", flush=True)
    deadline = time.monotonic() + 60
    while not os.path.exists(sys.argv[3]) and time.monotonic() < deadline:
        time.sleep(0.02)
    sys.exit(0)
if libc.shmget(key, 0, 0) >= 0:
    sys.exit(0)
sys.exit(1 if ctypes.get_errno() == errno.ENOENT else 2)
