#!/usr/bin/python3
"""The device sandbox seen from outside: isolation from the host and between
sandboxes, media control, daemon start and stop, exit status, unprivileged use.
Each test builds a small build tree of its own (staging tree, bin/)."""

import contextlib
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.realpath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEVROOT = os.path.join(os.path.dirname(HERE), "devroot")
MEDIA_TOOL = os.path.join(os.path.dirname(HERE), "devroot-media")
PY = "/usr/bin/python3"


def make_build(root, owner=None):
    """A minimal build tree: staging tree with one file, bin/ with the fake daemon."""
    build = os.path.join(root, "build")
    for d in ("stage/usr/data", "stage/usr/share/render", "bin", "lib"):
        os.makedirs(os.path.join(build, d))
    with open(os.path.join(build, "stage/usr/share/render/staged.xml"), "w") as f:
        f.write("<staged/>\n")
    os.symlink(os.path.join(HERE, "fakesvcd.py"), os.path.join(build, "bin", "fakesvcd"))
    if owner is not None:
        for dirpath, dirnames, filenames in os.walk(root):
            for n in [dirpath] + [os.path.join(dirpath, x) for x in dirnames + filenames]:
                os.lchown(n, owner, owner)
    return build


def devroot(build, *args, command, **kw):
    return subprocess.run([DEVROOT, "--build", build, *args, "--", *command], capture_output=True, text=True,
                          timeout=60, **kw)


@contextlib.contextmanager
def running(*args):
    """A sandbox running in the background; killed if the test leaves it running."""
    p = subprocess.Popen([DEVROOT, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        yield p
    finally:
        if p.poll() is None:
            p.kill()
            p.communicate()


def finish(p):
    out, err = p.communicate(timeout=30)
    return p.returncode, out, err


def sh(script):
    return ["sh", "-c", script]


def snapshot(*dirs):
    """Entry names and modification times of some host folders."""
    return {d: (sorted(os.listdir(d)), os.stat(d).st_mtime_ns) for d in dirs}


class SandboxTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="devroot-test.")
        os.chmod(self.tmp, 0o755)
        self.build = make_build(self.tmp)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def daemons_file(self, *lines):
        path = os.path.join(self.tmp, "daemons.txt")
        with open(path, "w") as f:
            f.write("# test daemons\n\n" + "\n".join(lines) + "\n")
        return path

    def wait_for(self, path, what, timeout=20):
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.02)


class Isolation(SandboxTest):
    def test_usr_writes_stay_in_one_run_and_host_is_untouched(self):
        host = ("/usr", "/mnt")
        before = snapshot(*host)
        r = devroot(self.build, command=sh(
            "set -e; cat /usr/share/render/staged.xml; test -x /usr/bin/python3;"
            "echo one > /usr/data/probe; echo two > /usr/share/probe; echo card > /mnt/sdcard/probe;"
            "mkdir /usr/newdir; rm /usr/share/render/staged.xml; cat /usr/data/probe"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "<staged/>\none\n")
        self.assertEqual(snapshot(*host), before)
        for p in ("/usr/data/probe", "/usr/share/probe", "/usr/newdir",
                  os.path.join(self.build, "stage/usr/data/probe")):
            self.assertFalse(os.path.exists(p), p)
        self.assertTrue(os.path.exists(os.path.join(self.build, "stage/usr/share/render/staged.xml")))
        # The next run starts from the pristine staging tree again.
        r = devroot(self.build, command=sh(
            "ls /usr/data; cat /usr/share/render/staged.xml; ls /mnt/sdcard; test ! -e /usr/newdir"))
        self.assertEqual((r.returncode, r.stdout), (0, "<staged/>\n"), r.stderr)

    def test_sysv_ipc_is_private_to_each_sandbox(self):
        key = "0x4f52564e"
        release = os.path.join(self.build, "release")
        shm = os.path.join(HERE, "shmkey.py")
        with running("--build", self.build, "--", "sh", "-c",
                     f'{PY} {shm} create {key} {release} & sleep 0.1;'
                     f'while ! {PY} {shm} probe {key}; do sleep 0.02; done;'
                     f'touch {self.build}/a-sees-it; wait') as a:
            self.wait_for(os.path.join(self.build, "a-sees-it"), "the segment in the first sandbox")
            b = devroot(self.build, command=[PY, shm, "probe", key])
            self.assertEqual(b.returncode, 1, "a second sandbox sees the first one's segment: " + b.stderr)
            host = subprocess.run([PY, shm, "probe", key])
            self.assertEqual(host.returncode, 1, "the host sees the sandbox's segment")
            open(release, "w").close()
            self.assertEqual(finish(a)[:2], (0, "created\n"))

    def test_fresh_run_and_tmp_and_no_leftovers(self):
        state_parent = os.path.join(self.tmp, "tmpdir")
        os.mkdir(state_parent)
        with open(os.path.join(state_parent, "host-file"), "w"):
            pass
        r = devroot(self.build, command=sh(
            "ls -A /tmp; ls -A /var/run; test -d /var/run/orvan && test -z \"$(ls -A /var/run/orvan)\""),
            env=dict(os.environ, TMPDIR=state_parent))
        self.assertEqual(r.returncode, 0, r.stderr)
        # /tmp holds only the ways to the build and source trees (when they live
        # under /tmp), /var/run only the sandbox's own.
        ways = {os.path.basename(self.tmp)}
        if ROOT.startswith("/tmp/"):
            ways.add(ROOT.split("/")[2])
        self.assertEqual(sorted(r.stdout.split()), sorted(ways | {"devroot", "orvan"}))
        # The run's state folder went away with it.
        self.assertEqual(os.listdir(state_parent), ["host-file"])


    def test_killed_outright_leaves_nothing_behind(self):
        state_parent = os.path.join(self.tmp, "tmpdir")
        os.mkdir(state_parent)
        ready = os.path.join(self.build, "ready")
        marker = "%d.25" % (5000 + os.getpid() % 1000)
        env = dict(os.environ, TMPDIR=state_parent)
        p = subprocess.Popen([DEVROOT, "--build", self.build, "--", "sh", "-c", f"touch {ready}; exec sleep {marker}"],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for(ready, "the command to start")
        p.kill()
        p.wait()

        def leftovers():
            procs = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open(f"/proc/{pid}/cmdline", "rb") as f:
                        if f.read() == b"sleep\0" + marker.encode() + b"\0":
                            procs.append(pid)
                except OSError:
                    pass
            return os.listdir(state_parent), procs

        deadline = time.monotonic() + 10
        while leftovers() != ([], []) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(leftovers(), ([], []))


class ExitStatus(SandboxTest):
    def test_status_of_the_command_is_returned(self):
        cases = [("exit 0", 0), ("exit 3", 3), ("kill -9 $$", 137), ("kill -15 $$", 143)]
        for script, want in cases:
            with self.subTest(script=script):
                self.assertEqual(devroot(self.build, command=sh(script)).returncode, want)

    def test_missing_command_and_bad_usage(self):
        self.assertEqual(devroot(self.build, command=["no-such-program-here"]).returncode, 127)
        r = subprocess.run([DEVROOT, "--build", self.build], capture_output=True, text=True)
        self.assertEqual(r.returncode, 2)

    def test_set_up_errors_are_told_from_the_commands_status(self):
        flat = os.path.join(self.tmp, "flat")
        os.makedirs(os.path.join(flat, "stage"))
        open(os.path.join(flat, "stage", "usr"), "w").close()
        taken = os.path.join(self.tmp, "taken.sock")
        open(taken, "w").close()
        cases = [
            (["--build", os.path.join(self.tmp, "none")], "no build directory"),
            (["--build", flat], f"no staging tree {flat}/stage/usr"),
            (["--build", self.build, "--media-usb", os.path.join(self.tmp, "nodisk")], "no media folder"),
            (["--build", self.build, "--control", taken], f"{taken} exists already"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                r = subprocess.run([DEVROOT, *args, "--", "true"], capture_output=True, text=True)
                self.assertEqual(r.returncode, 125)
                self.assertIn(message, r.stderr)

    def test_sigterm_to_devroot_ends_the_command_and_stops_cleanly(self):
        daemons = self.daemons_file("fakesvcd /var/run/orvan/fake.sock serve /var/run/orvan/fake.sock")
        ready = os.path.join(self.build, "ready")
        with running("--build", self.build, "--daemons", daemons, "--verbose", "--", "sh", "-c",
                     f'trap "echo got TERM; exit 9" TERM; touch {ready}; while :; do sleep 0.05; done') as p:
            self.wait_for(ready, "the command to start")
            p.terminate()
            status, out, err = finish(p)
        self.assertEqual((status, out), (9, "got TERM\n"), err)
        self.assertIn("fakesvcd: stopping on SIGTERM", err)


class Daemons(SandboxTest):
    probe = ("import socket,stat,os,sys; p='/var/run/orvan/fake.sock';"
             "assert stat.S_ISSOCK(os.stat(p).st_mode); s=socket.socket(socket.AF_UNIX); s.connect(p);"
             "sys.stdout.write(s.recv(16).decode())")

    def test_daemon_is_up_before_the_command_and_stopped_after(self):
        daemons = self.daemons_file("missingd /var/run/orvan/missing.sock   # not built: skipped",
                                    "fakesvcd /var/run/orvan/fake.sock serve /var/run/orvan/fake.sock")
        r = devroot(self.build, "--daemons", daemons, "--verbose", command=[PY, "-c", self.probe])
        self.assertEqual((r.returncode, r.stdout), (0, "pong\n"), r.stderr)
        self.assertIn("fakesvcd log (/var/run/orvan/fakesvcd.log)", r.stderr)
        self.assertIn("fakesvcd: stopping on SIGTERM", r.stderr)
        self.assertNotIn("missingd", r.stderr)

    def test_logs_are_printed_only_when_the_command_fails(self):
        daemons = self.daemons_file("fakesvcd /var/run/orvan/fake.sock serve /var/run/orvan/fake.sock")
        ok = devroot(self.build, "--daemons", daemons, command=["true"])
        self.assertEqual((ok.returncode, ok.stderr), (0, ""))
        bad = devroot(self.build, "--daemons", daemons, command=["false"])
        self.assertEqual(bad.returncode, 1)
        self.assertIn("fakesvcd: starting (serve)", bad.stderr)

    def test_daemons_that_misbehave(self):
        cases = [
            # mode, exit status, diagnostic
            ("crash", 125, "fakesvcd exited (status 3) before creating /var/run/orvan/fake.sock"),
            ("never", 125, "fakesvcd did not create /var/run/orvan/fake.sock within 10 s"),
            ("stubborn", 0, "fakesvcd ignored SIGTERM, killing it"),
        ]
        for mode, status, message in cases:
            with self.subTest(mode=mode):
                daemons = self.daemons_file(f"fakesvcd /var/run/orvan/fake.sock {mode} /var/run/orvan/fake.sock")
                r = devroot(self.build, "--daemons", daemons, command=[PY, "-c", self.probe])
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertIn(message, r.stderr)
                if status:
                    self.assertIn(f"fakesvcd: starting ({mode})", r.stderr)  # its log is shown
                    self.assertNotIn("pong", r.stdout)

    def test_malformed_daemons_file(self):
        daemons = self.daemons_file("fakesvcd")
        r = devroot(self.build, "--daemons", daemons, command=["true"])
        self.assertEqual(r.returncode, 125)
        self.assertIn("daemons.txt:3: expected '<program> <socket path>'", r.stderr)


class Media(SandboxTest):
    def test_given_folders_are_the_media(self):
        sd, usb = os.path.join(self.tmp, "sd"), os.path.join(self.tmp, "usb")
        os.makedirs(os.path.join(sd, "Music"))
        os.makedirs(usb)
        with open(os.path.join(sd, "Music", "song.mp3"), "w") as f:
            f.write("x")
        r = devroot(self.build, "--media-sd", sd, "--media-usb", usb, command=sh(
            "set -e; ls /mnt/sdcard/Music; echo new > /mnt/usb/written; devroot-media remove sdcard;"
            "test -z \"$(ls -A /mnt/sdcard)\"; devroot-media insert sdcard; ls /mnt/sdcard/Music"))
        self.assertEqual((r.returncode, r.stdout), (0, "song.mp3\nsong.mp3\n"), r.stderr)
        with open(os.path.join(usb, "written")) as f:
            self.assertEqual(f.read(), "new\n")

    def test_remove_and_insert_from_outside_while_running(self):
        control = os.path.join(self.tmp, "control.sock")
        step = os.path.join(self.build, "step")
        # The command reports each change of /mnt/usb's mount state it sees.
        watch = (f"import os,time\n"
                 f"def mounted(): return any(l.split()[4]=='/mnt/usb' for l in open('/proc/self/mountinfo'))\n"
                 f"open('/mnt/usb/mark','w').close(); open('{step}','w').close(); last=True\n"
                 f"for _ in range(2):\n"
                 f"  while mounted()==last: time.sleep(0.01)\n"
                 f"  last=mounted(); print(last, os.path.exists('/mnt/usb/mark'), flush=True)\n")
        with running("--build", self.build, "--control", control, "--", PY, "-c", watch) as p:
            self.wait_for(step, "the command to start")
            media = lambda *a: subprocess.run([MEDIA_TOOL, "--control", control, *a], capture_output=True,
                                              text=True, timeout=20)
            self.assertEqual(media("status").stdout, "sdcard inserted\nusb inserted\n")
            self.assertEqual(media("remove", "usb").returncode, 0)
            self.assertEqual(media("status").stdout, "sdcard inserted\nusb removed\n")
            again = media("remove", "usb")
            self.assertEqual((again.returncode, again.stderr), (1, "devroot-media: usb is not inserted\n"))
            unknown = media("insert", "floppy")
            self.assertEqual((unknown.returncode, unknown.stderr), (1, "devroot-media: unknown medium floppy\n"))
            self.assertEqual(media("insert", "usb").returncode, 0)
            status, out, err = finish(p)
        self.assertEqual((status, out), (0, "False False\nTrue True\n"), err)
        self.assertFalse(os.path.lexists(control))  # the control link goes with the sandbox
        gone = subprocess.run([MEDIA_TOOL, "--control", control, "status"], capture_output=True, text=True)
        self.assertEqual(gone.returncode, 1)


class Data(SandboxTest):
    def test_settings_last_from_run_to_run_and_start_from_the_staged_ones(self):
        with open(os.path.join(self.build, "stage/usr/data/system.ini"), "w") as f:
            f.write("[volume]\nmusic=36\n")
        data = os.path.join(self.tmp, "data")
        os.makedirs(data)
        r = devroot(self.build, "--data", data, command=sh(
            "set -e; cat /usr/data/system.ini; echo 50 > /usr/data/volume; rm /usr/data/system.ini"))
        self.assertEqual((r.returncode, r.stdout), (0, "[volume]\nmusic=36\n"), r.stderr)
        # The next run sees what the device did; a removed file stays removed.
        r = devroot(self.build, "--data", data, command=sh("ls /usr/data; cat /usr/data/volume"))
        self.assertEqual((r.returncode, r.stdout), (0, "volume\n50\n"), r.stderr)
        self.assertEqual(os.listdir(os.path.join(self.build, "stage/usr/data")), ["system.ini"])
        r = devroot(self.build, "--data", os.path.join(self.tmp, "absent"), command=["true"])
        self.assertEqual(r.returncode, 125)
        self.assertIn("no data folder", r.stderr)


class Sound(SandboxTest):
    # What the fake player daemon was given after its socket, and what the
    # sound server's socket says from inside.
    probe = """
import os, socket
for pid in filter(str.isdigit, os.listdir("/proc")):
    argv = open(f"/proc/{pid}/cmdline", "rb").read().decode().split("\\0")[:-1]
    if any(a.endswith("/playerd") for a in argv):
        print(argv[argv.index("/var/run/orvan/player.sock") + 1:])
server = os.environ.get("PULSE_SERVER")
if server:
    s = socket.socket(socket.AF_UNIX)
    s.connect(server[len("unix:"):])
    print(s.recv(9).decode())
else:
    print(None)
"""

    def test_the_player_gets_the_pcs_sound_when_asked(self):
        os.symlink(os.path.join(HERE, "fakesvcd.py"), os.path.join(self.build, "bin", "playerd"))
        daemons = self.daemons_file("playerd /var/run/orvan/player.sock serve /var/run/orvan/player.sock")
        server_path = os.path.join(self.tmp, "pulse.sock")
        server = socket.socket(socket.AF_UNIX)
        server.bind(server_path)
        server.listen(1)

        def answer():
            conn, _ = server.accept()
            conn.sendall(b"the sound")
            conn.close()

        t = threading.Thread(target=answer, daemon=True)
        t.start()
        env = dict(os.environ, PULSE_SERVER="unix:" + server_path)
        r = devroot(self.build, "--daemons", daemons, "--sound", command=[PY, "-c", self.probe], env=env)
        self.assertEqual((r.returncode, r.stdout), (0, "['--ao', 'pulse,alsa,null']\nthe sound\n"), r.stderr)
        server.close()
        # Without the option: the player's own default output, no server.
        r = devroot(self.build, "--daemons", daemons, command=[PY, "-c", self.probe], env=env)
        self.assertEqual((r.returncode, r.stdout), (0, "[]\nNone\n"), r.stderr)


class Flash(SandboxTest):
    def flash_set(self, layout, images):
        """A flash folder: layout text and images {number: bytes}."""
        folder = os.path.join(self.tmp, "flash")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "layout"), "w") as f:
            f.write(layout)
        for n, data in images.items():
            with open(os.path.join(folder, f"mtdblock{n}"), "wb") as f:
                f.write(data)
        return folder

    def test_partitions_erase_sizes_and_settings(self):
        flash = self.flash_set("# a set\nmtd 2 8192 4096 boot\nmtd 7 16384 8192 nv  # the block\n"
                               "nv /dev/mtdblock7 spinand\n", {2: b"\xff" * 8192, 7: b"\0" * 16384})
        with open(os.path.join(self.build, "stage/usr/data/system.ini"), "w") as f:
            f.write("[wifi]\nmode=sta\n[nv]\nblkname=/dev/mmcblk0\nstorage=emmc\n[audio]\nvolume=3\n")
        script = ("set -e; printf abc | dd of=/dev/mtd7 conv=notrunc 2>/dev/null; "
                  "head -c 3 /dev/mtdblock7; echo; "
                  "cat /sys/devices/virtual/mtd/mtd2/erasesize /sys/devices/virtual/mtd/mtd7/erasesize; "
                  "ls /sys/devices/virtual/mtd; test -d /sys/devices/virtual/tty; "
                  "! touch /sys/devices/virtual/mtd/x 2>/dev/null; cat /usr/data/system.ini")
        want = ("abc\n4096\n8192\nmtd2\nmtd7\n"
                "[wifi]\nmode=sta\n[audio]\nvolume=3\n[nv]\nblkname=/dev/mtdblock7\nstorage=spinand\n")
        for net in ([], ["--net"]):
            with self.subTest(net=net):
                r = devroot(self.build, "--flash", flash, *net, command=sh(script))
                self.assertEqual((r.returncode, r.stdout), (0, want), r.stderr)
        # Written through the device, kept on the host.
        with open(os.path.join(flash, "mtdblock7"), "rb") as f:
            self.assertEqual(f.read(4), b"abc\0")

    def test_bad_flash_sets_are_refused(self):
        good = "mtd 1 4096 4096 nv\nnv /dev/mtdblock1 spinor\n"
        cases = [
            ("no layout", None, {}, "layout: No such file or directory"),
            ("no image", good, {}, "layout:1: no image"),
            ("image of another size", good, {1: b"\xff" * 100}, "layout:1: no image"),
            ("no nv line", "mtd 1 4096 4096 nv\n", {1: b"\xff" * 4096}, "no 'nv /dev/mtdblockN"),
            ("nv not listed", "mtd 1 4096 4096 nv\nnv /dev/mtdblock3 spinor\n", {1: b"\xff" * 4096},
             "no 'nv /dev/mtdblockN"),
            ("zero erase size", "mtd 1 4096 0 nv\nnv /dev/mtdblock1 spinor\n", {1: b"\xff" * 4096},
             "layout:1: expected"),
            ("nv not a block path", "mtd 1 4096 4096 nv\nnv /etc/passwd spinor\n", {1: b"\xff" * 4096},
             "no 'nv /dev/mtdblockN"),
        ]
        for what, layout, images, message in cases:
            with self.subTest(what):
                shutil.rmtree(os.path.join(self.tmp, "flash"), ignore_errors=True)
                flash = os.path.join(self.tmp, "flash")
                if layout is not None:
                    flash = self.flash_set(layout, images)
                else:
                    os.makedirs(flash)
                r = devroot(self.build, "--flash", flash, command=["true"])
                self.assertEqual(r.returncode, 125, r.stderr)
                self.assertIn(message, r.stderr)


@unittest.skipUnless(os.geteuid() == 0, "needs root")
class PrivilegedMode(SandboxTest):
    def test_root_without_user_namespace_gets_the_same_device(self):
        r = devroot(self.build, "--net", command=[PY, os.path.join(HERE, "inside_test.py"), "--net"],
                    env=dict(os.environ, DEVROOT_USERNS="0"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("skipped", r.stderr)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root to become an ordinary user")
class Unprivileged(SandboxTest):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="devroot-test.")
        os.chmod(self.tmp, 0o755)
        self.build = make_build(self.tmp, owner=65534)

    def test_ordinary_user_gets_the_same_device(self):
        probe = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                "unshare", "--user", "--map-root-user", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("user namespaces are not allowed for ordinary users here")
        reach = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                "test", "-x", DEVROOT, "-a", "-r", os.path.join(HERE, "fakesvcd.py")])
        if reach.returncode != 0:
            self.skipTest("the source tree is out of an ordinary user's reach")
        r = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                            DEVROOT, "--build", self.build, "--net", "--", "sh", "-c",
                            "set -e; echo x > /usr/data/f; cat /usr/data/f /usr/share/render/staged.xml;"
                            "grep -c -E ' /mnt/(sdcard|usb) ' /proc/self/mountinfo; stat -c %s /dev/fb0;"
                            "devroot-media remove sdcard; devroot-media insert sdcard;"
                            "cat /sys/class/net/wlan0/address"],
                           capture_output=True, text=True, timeout=60, cwd=self.tmp)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "x\n<staged/>\n2\n768000\n02:00:c0:a8:32:02\n")
        self.assertFalse(os.path.exists(os.path.join(self.build, "stage/usr/data/f")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
