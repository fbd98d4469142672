#!/usr/bin/python3
"""The device side of the main command (scripts/run.sh --in-device), inside a
device sandbox: the web front panel comes up at the address it prints, next
to the front-panel program when that is built, and Ctrl-C or SIGTERM stops
them all cleanly.
usage (inside the sandbox): run_test.py"""

import os
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from panelkit import http, wait_until

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__)))))
RUN = os.path.join(ROOT, "scripts", "run.sh")
JUKEBOX = os.path.join(os.environ.get("DEVROOT_BUILD", ""), "bin", "jukebox")


def programs_running():
    """Command names of the processes of this sandbox (its own PID namespace)."""
    names = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # A zombie has ended already.
        if stat.rsplit(")", 1)[1].split()[0] != "Z":
            names.append(stat.split("(", 1)[1].rsplit(")", 1)[0])
    return names


class Run(unittest.TestCase):
    def test_the_device_runs_until_stopped(self):
        # Ctrl-C at a terminal reaches the whole foreground process group.
        stops = [("Ctrl-C", lambda p: os.killpg(p.pid, signal.SIGINT)),
                 ("SIGTERM", lambda p: p.send_signal(signal.SIGTERM))]
        # A stop as soon as the device starts (before the front panel is up)
        # ends what has started so far as well.
        for (name, stop), early in [(s, e) for e in (True, False) for s in stops]:
            with self.subTest(stop=name, early=early):
                proc = subprocess.Popen([RUN, "--in-device"], env={**os.environ, "PANEL_PORT": "0"},
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, start_new_session=True)
                lines = []
                if early:
                    lines.append(proc.stdout.readline())
                    stop(proc)
                    self.assertEqual(proc.wait(20), 0, "".join(lines))
                    proc.stdout.close()
                    self.assertFalse({"jukebox", "panel"} & set(programs_running()))
                    continue
                for line in proc.stdout:
                    lines.append(line)
                    if line.startswith("panel: the front panel is at "):
                        break
                self.assertTrue(lines and lines[-1].startswith("panel:"), "".join(lines))
                url = lines[-1].split(" at ", 1)[1].strip()
                self.assertTrue(url.startswith("http://127.0.0.1:"))
                self.assertEqual(http("GET", url)[0], 200)
                text = "".join(lines)
                if os.path.exists(JUKEBOX):
                    # The device boots (its updater stages) while the panel
                    # comes up: the program starts before or after its line.
                    while "starting the front-panel program" not in text:
                        line = proc.stdout.readline()
                        if not line:
                            break
                        text += line
                    self.assertIn("starting the front-panel program", text)
                    self.assertTrue(wait_until(lambda: "jukebox" in programs_running(), 10))
                else:
                    self.assertIn("the front-panel program is not built yet", text)
                stop(proc)
                # Whatever outlived a shell that died of the signal would keep
                # the output open: the shell's own end is checked first.
                self.assertEqual(proc.wait(20), 0, text)
                proc.stdout.read()
                proc.stdout.close()
                port = int(url.rstrip("/").rsplit(":", 1)[1])
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", port), timeout=5)
                self.assertFalse({"jukebox", "panel"} & set(programs_running()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
