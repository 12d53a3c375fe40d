"""A private KDE Plasma desktop's compositor for the end-to-end scenarios: Debian's kwin_wayland
on its virtual backend, with Xwayland beside it, on a D-Bus session bus of its own. As root
the session runs it as the unprivileged user `zorvan-e2e` (see wayland_session.py).

The hand is KWin's fake-input protocol (`kwin_pointer_hand`): relative pointer motion and
buttons as a mouse gives them. The eyes (`kde_eyes.py`) are KWin's ScreenShot2 D-Bus
interface; its screenshots leave the pointer out, so where the pointer is comes from KWin
itself, through a KWin script that reports every move. The fake-input protocol and the
screenshot interface are KWin's privileged ones: the session asks KWin to admit its own
helpers (KWIN_WAYLAND_NO_PERMISSION_CHECKS, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS).

Debian installs kwin_wayland with a file capability (cap_sys_resource); where the machine's
bounding set lacks it (a container), the kernel refuses to run the file at all, so the
session runs a copy of Debian's binary without the capability, which KWin does not need.

Like the GNOME session, it offers what wayland_play_test.py uses of the sway session."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy

from gnome_session import GnomeSession, HERE, TITLE
from wayland_session import _ADMIT_USER, Hand, _unprivileged_user
from xsession import Frame, stop


def missing_tools():
    """What this machine lacks for the KDE scenarios, as a sentence, or None."""
    lacking = [tool for tool in ("kwin_wayland", "Xwayland", "dbus-daemon", "xdotool", "xwininfo", "convert")
               if shutil.which(tool) is None]
    if os.getuid() == 0 and shutil.which("setpriv") is None:
        lacking.append("setpriv")
    if subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Gio', '2.0')"],
                      capture_output=True).returncode != 0:
        lacking.append("python3-gi")
    if not lacking:
        return None
    return "missing " + ", ".join(lacking) + " (Debian packages kwin-wayland, xwayland, dbus-daemon, python3-gi, " \
        "xdotool, x11-utils, imagemagick)"


class _Eyes:
    """kde_eyes.py, run as the compositor's user."""

    def __init__(self, command, env, log_path):
        self._log = open(log_path, "wb")
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._log, bufsize=0)
        if self.proc.stdout.readline().strip() != b"ready":
            self.close()
            raise RuntimeError("the screenshot helper did not start (see %s)" % log_path)

    def _ask(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().decode().split()

    def shot(self, x, y, w, h):
        """(pixels as RGB, the moment it was asked for) of a screen rectangle."""
        t = time.monotonic()
        answer = self._ask("s %d %d %d %d" % (x, y, w, h))
        if not answer or answer[0] != "frame":
            raise RuntimeError("KWin's screenshot failed: " + " ".join(answer))
        gw, gh = int(answer[1]), int(answer[2])
        size = gw * gh * 4
        data = bytearray()
        while len(data) < size:
            chunk = self.proc.stdout.read(size - len(data))
            if not chunk:
                raise RuntimeError("the screenshot helper ended")
            data += chunk
        assert (gw, gh) == (w, h), "KWin gave %d x %d for %d x %d" % (gw, gh, w, h)
        bgra = numpy.frombuffer(bytes(data), dtype=numpy.uint8).reshape(h, w, 4)
        return numpy.ascontiguousarray(bgra[:, :, 2::-1]), t

    def pointer(self):
        answer = self._ask("p")
        return (int(answer[1]), int(answer[2])) if len(answer) == 3 else None

    def close_window(self, title):
        self._ask("c " + title)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"q\n")
                self.proc.stdin.flush()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                pass
        stop(self.proc)
        self._log.close()


class KdeSession(GnomeSession):
    """kwin_wayland on its virtual backend with one output, Xwayland, a fake-input mouse and
    KWin's screenshots."""

    def __init__(self, work_dir, hand_program, width=800, height=600):
        self.width, self.height = width, height
        self.work_dir = work_dir
        self.origin = (0, 0)
        self.processes = []
        self.hand = self.eyes = None
        self._xwayland_windows = set()
        self.uid, self.gid = _unprivileged_user()
        self.runtime_dir = tempfile.mkdtemp(prefix="za-kde-")
        os.chown(self.runtime_dir, self.uid, self.gid)
        self.bus = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        self._env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime_dir,
                     "HOME": self.runtime_dir, "DBUS_SESSION_BUS_ADDRESS": self.bus,
                     "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1"}
        self._log = open(os.path.join(work_dir, "kde.log"), "wb")
        try:
            self._start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + self.bus],
                        lambda: os.path.exists(os.path.join(self.runtime_dir, "bus")), "the D-Bus session bus")
            self._start([self._kwin(), "--virtual", "--xwayland", "--no-lockscreen", "--width", str(width),
                         "--height", str(height), "--socket", "wayland-0"], self._kwin_ready, "kwin_wayland")
            self._env["WAYLAND_DISPLAY"] = self.wayland_display
            if os.getuid() == 0:  # KWin's Xwayland admits its own user only
                subprocess.run(self._as_user([sys.executable, "-c", _ADMIT_USER, self.x_display, "root"]),
                               env=self._env, check=True, timeout=20, stdout=self._log, stderr=self._log)
            self.hand = _KwinHand(self._as_user([self._readable_copy(hand_program, 0o755)]), self._env,
                                  os.path.join(work_dir, "hand.log"))
            python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
            eyes = self._readable_copy(os.path.join(HERE, "kde_eyes.py"), 0o644)
            self.eyes = _Eyes(self._as_user([python, eyes]), self._env, os.path.join(work_dir, "eyes.log"))
            self.hand.place(width - 1, height - 1, width, height)
            time.sleep(0.2)
            self.desktop = self._screen().astype(numpy.int16)
        except BaseException:
            self.close()
            raise

    def _readable_copy(self, path, mode):
        """A copy the compositor's user can reach wherever the tree is (Debian's /root is 0700)."""
        copy = os.path.join(self.runtime_dir, os.path.basename(path))
        shutil.copy(path, copy)
        os.chmod(copy, mode)
        return copy

    def _kwin(self):
        """Debian's kwin_wayland, or a copy of it without its file capability where the kernel
        refuses to run the file with it."""
        program = shutil.which("kwin_wayland")
        try:
            if subprocess.run(self._as_user([program, "--version"]), env=self._env, capture_output=True,
                              timeout=20).returncode == 0:
                return program
        except PermissionError:
            pass
        copy = os.path.join(self.runtime_dir, "kwin_wayland")
        shutil.copyfile(program, copy)  # the capability lives in an attribute the copy has not
        os.chmod(copy, 0o755)
        return copy

    def _kwin_ready(self):
        """KWin is ready once it has its Wayland socket, its Xwayland and its D-Bus name."""
        socket = os.path.join(self.runtime_dir, "wayland-0")
        if not os.path.exists(socket):
            return False
        self.wayland_display = socket
        kwin = self.processes[-1].pid
        self.x_display, self.xauthority = None, None
        for lock in glob.glob("/tmp/.X*-lock"):
            try:
                with open(lock) as f:
                    pid = int(f.read().strip())
                with open("/proc/%d/stat" % pid) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError):
                continue
            if kwin in (pid, parent):  # KWin makes Xwayland's socket and lock itself
                self.x_display = ":" + os.path.basename(lock)[2:-5]
        if self.x_display is None:
            return False
        return subprocess.run(self._as_user(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                             "string:org.kde.KWin"]), env=self._env, capture_output=True,
                              text=True).stdout.strip().endswith("true")

    def close(self):
        if self.hand is not None:
            self.hand.close()
            self.hand = None
        if self.eyes is not None:
            self.eyes.close()
            self.eyes = None
        for proc in reversed(self.processes):
            stop(proc)
        self._log.close()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    # ---- eyes ----

    def _screen(self):
        return self.eyes.shot(0, 0, self.width, self.height)[0]

    def grab(self, x, y, w, h):
        """The rectangle (from the window's corner) of the screen now, without the pointer."""
        sx, sy = x + self.origin[0], y + self.origin[1]
        assert 0 <= sx and 0 <= sy and sx + w <= self.width and sy + h <= self.height, "grab outside the output"
        px, t = self.eyes.shot(sx, sy, w, h)
        return Frame(x, y, w, h, px, t)

    def pointer(self):
        """Where KWin has the pointer (from the window's corner), or None before it moved."""
        p = self.eyes.pointer()
        return None if p is None else (p[0] - self.origin[0], p[1] - self.origin[1])

    def request_close(self, wid):
        """Closes the game window through KWin, as its close button does."""
        self.eyes.close_window(TITLE)


class _KwinHand(Hand):
    """kwin_pointer_hand, run as the compositor's user."""

    def __init__(self, command, env, log_path):
        self._log = open(log_path, "wb")
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._log, text=True, bufsize=1)
        if self.proc.stdout.readline().strip() != "ready":
            self.close()
            raise RuntimeError("KWin's fake input did not start (see %s)" % log_path)
