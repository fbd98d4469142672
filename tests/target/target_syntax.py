#!/usr/bin/env python3
"""Compiles the device's sources with the device's compiler (32-bit
little-endian MIPS), syntax only: every layout assert is evaluated with the
device's sizes and every format string checked against its 32-bit types.

The flags of each source come from the host build's compile_commands.json;
host-only include directories and sanitizer flags are left out.

usage: target_syntax.py COMPILER COMPILE_COMMANDS SOURCE_ROOT
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

# What runs on the device: the front-panel program, the libraries, the
# programs and the board tools. The host services, the generators that run on
# the PC while building, tests and benchmarks are not device code.
DEVICE_DIRS = ("jukebox/", "libs/", "programs/", "tools/fbshot/", "tools/initool/",
               "tools/memrw/", "tools/wlctl/")

# Sources whose libraries keep part of their headers per architecture
# (OpenSSL's configuration, libcurl's); the device's copies of those come
# with the cross build's multiarch libraries.
NEEDS_TARGET_HEADERS = {
    "libs/corvo/corvo.cpp": "libcurl",
    "libs/fmsearch/fmsearch.cpp": "libcurl",
    "libs/remote/remote.cpp": "OpenSSL",
    "libs/remote/client/app_peer.cpp": "OpenSSL",
    "libs/render/services.cpp": "OpenSSL",
    "libs/updater/fetch.cpp": "OpenSSL",
    "libs/updater/flash.cpp": "OpenSSL",
}


def device_flags(command, source):
    """The flags of a host compile line that mean the same for the device."""
    args = shlex.split(command)[1:]
    out = []
    skip_next = False
    for i, a in enumerate(args):
        if skip_next:
            skip_next = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if a in ("-c", source) or a.startswith("-fsanitize") or a.startswith("-M"):
            continue
        if a in ("-I", "-isystem"):
            path = args[i + 1]
            skip_next = True
            if "x86_64" not in path:
                out += [a, path]
            continue
        if (a.startswith("-I") or a.startswith("-isystem")) and "x86_64" in a:
            continue
        out.append(a)
    return out


def check(compiler, entry):
    source = entry["file"]
    cmd = [compiler, "-fsyntax-only"] + device_flags(entry["command"], source) + [source]
    r = subprocess.run(cmd, cwd=entry["directory"], capture_output=True, text=True)
    return source, r.returncode, r.stdout + r.stderr


def main():
    compiler, commands, root = sys.argv[1:4]
    root = os.path.realpath(root) + "/"
    entries = []
    for e in json.load(open(commands)):
        rel = os.path.realpath(e["file"]).replace(root, "", 1)
        if not rel.startswith(DEVICE_DIRS) or "/tests/" in rel:
            continue
        if rel in NEEDS_TARGET_HEADERS:
            print(f"not checked: {rel} (the device's {NEEDS_TARGET_HEADERS[rel]} headers)")
            continue
        entries.append(e)
    for rel in NEEDS_TARGET_HEADERS:
        if not os.path.exists(root + rel):
            print(f"{rel} is listed as needing the device's headers but does not exist")
            return 1
    if not entries:
        print("no device sources in", commands)
        return 1
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for source, rc, text in pool.map(lambda e: check(compiler, e), entries):
            if rc != 0:
                failed += 1
                print(f"FAILED {source}\n{text}")
    print(f"{len(entries) - failed} of {len(entries)} device sources compile for the device")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
