"""A private GNOME desktop for the end-to-end scenarios: Debian's mutter, GNOME's compositor,
headless with one virtual monitor and Xwayland beside it, on a D-Bus session bus and a
PipeWire of its own. Mutter refuses no root, but a player's desktop is a user's: as root the
session runs it as the unprivileged user `zorvan-e2e` (see wayland_session.py).

The hands and the eyes are mutter's own remote-desktop and screencast interfaces
(`gnome_hand.py`): relative pointer motion and buttons as a mouse gives them, and the
monitor's frames through PipeWire with the pointer drawn in, read by GStreamer's pipewiresrc.
Mutter centres a new window on the monitor: coordinates count from the game window's
content area (`origin`), found in the first frames that show it.

The session offers what wayland_play_test.py uses of the sway session."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import numpy

from wayland_session import Hand, _unprivileged_user
from xsession import Frame, XWindow, stop

TITLE = "Zorvan Attack"
CLIENT_SIZE = (640, 460)
# A frame that arrives this long after a look shows what was on screen when it was made...
FRESH = 0.02
# ...and this long after the hand's last move or click, shows that move: mutter has taken the
# move in when the hand hears back, and paints it with its next frame, which then passes
# through PipeWire and GStreamer to us.
SHOWN = 0.15
HERE = os.path.dirname(os.path.abspath(__file__))


def missing_tools():
    """What this machine lacks for the GNOME scenarios, as a sentence, or None."""
    lacking = [tool for tool in ("mutter", "Xwayland", "dbus-daemon", "pipewire", "wireplumber", "gst-launch-1.0",
                                 "xdotool", "xwininfo", "convert") if shutil.which(tool) is None]
    if os.getuid() == 0 and shutil.which("setpriv") is None:
        lacking.append("setpriv")
    if not glob.glob("/usr/lib/*/gstreamer-1.0/libgstpipewire.so"):
        lacking.append("GStreamer's pipewiresrc")
    if subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Gio', '2.0')"],
                      capture_output=True).returncode != 0:
        lacking.append("python3-gi")
    if not lacking:
        return None
    return "missing " + ", ".join(lacking) + " (Debian packages mutter, xwayland, dbus-daemon, pipewire, wireplumber, " \
        "gstreamer1.0-pipewire, gstreamer1.0-tools, python3-gi, xdotool, x11-utils, imagemagick)"


class _Eyes:
    """The monitor's frames from mutter's screencast, read as they come: the newest one is
    kept with the moment it arrived."""

    def __init__(self, command, env, width, height, log):
        self.width, self.height = width, height
        self.proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=log, bufsize=0)
        self.frame, self.t = None, None
        self.frames = 0
        self._ready = threading.Event()
        self._arrived = threading.Condition()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        size = self.width * self.height * 3
        while True:
            data = bytearray()
            while len(data) < size:
                chunk = self.proc.stdout.read(size - len(data))
                if not chunk:
                    return
                data += chunk
            frame = numpy.frombuffer(bytes(data), dtype=numpy.uint8).reshape(self.height, self.width, 3)
            with self._arrived:
                self.frame, self.t = frame, time.monotonic()
                self.frames += 1
                self._arrived.notify_all()
            self._ready.set()

    def next_frame(self, after, timeout):
        """(frame, moment) of the first frame to arrive after the moment `after`, waiting up to
        `timeout` seconds for it; else the newest."""
        with self._arrived:
            self._arrived.wait_for(lambda: self.t is not None and self.t > after, timeout)
            return self.frame, self.t

    def wait_first(self, timeout):
        return self._ready.wait(timeout)

    def close(self):
        stop(self.proc)


class GnomeSession:
    """mutter headless with one virtual monitor, Xwayland, a remote-desktop mouse and the
    screencast's frames."""

    def __init__(self, work_dir, width=800, height=600):
        self.width, self.height = width, height
        self.work_dir = work_dir
        self.origin = (0, 0)
        self.processes = []
        self.hand = self.eyes = None
        self._xwayland_windows = set()
        self._moved = 0.0
        self.uid, self.gid = _unprivileged_user()
        self.runtime_dir = tempfile.mkdtemp(prefix="za-gnome-")
        os.chown(self.runtime_dir, self.uid, self.gid)
        self.bus = "unix:path=" + os.path.join(self.runtime_dir, "bus")
        self._env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime_dir,
                     "HOME": self.runtime_dir, "DBUS_SESSION_BUS_ADDRESS": self.bus, "NO_AT_BRIDGE": "1",
                     "GSETTINGS_BACKEND": "memory"}
        self._log = open(os.path.join(work_dir, "gnome.log"), "wb")
        try:
            self._start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + self.bus],
                        lambda: os.path.exists(os.path.join(self.runtime_dir, "bus")), "the D-Bus session bus")
            self._start(["pipewire"], lambda: os.path.exists(os.path.join(self.runtime_dir, "pipewire-0")), "pipewire")
            self._start(["wireplumber"], lambda: True, "wireplumber")
            self.mutter = self._start(["mutter", "--headless", "--wayland", "--sm-disable",
                                       "--virtual-monitor", "%dx%d" % (width, height)],
                                      self._mutter_ready, "mutter")
            # Debian's python3 has the GObject bindings (python3-gi) the hand talks D-Bus with.
            python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
            # A copy the compositor's user can read wherever the tree is (Debian's /root is 0700).
            hand = os.path.join(self.runtime_dir, "gnome_hand.py")
            shutil.copy(os.path.join(HERE, "gnome_hand.py"), hand)
            os.chmod(hand, 0o644)
            self.hand = _GnomeHand(self._as_user([python, hand]), self._env,
                                   os.path.join(work_dir, "hand.log"))
            self.eyes = _Eyes(self._as_user(["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % self.hand.node,
                                             "always-copy=true", "!", "videoconvert", "!",
                                             "video/x-raw,format=RGB,width=%d,height=%d" % (width, height),
                                             "!", "fdsink", "fd=1", "sync=false"]),
                              self._env, width, height, self._log)
            if not self.eyes.wait_first(20):
                raise RuntimeError("no frame came from mutter's screencast (see %s/gnome.log)" % work_dir)
            # The pointer out of the way, then the empty desktop, to tell a window from it.
            self.hand.place(width - 1, height - 1, width, height)
            time.sleep(0.3)
            self.desktop = self.eyes.frame.astype(numpy.int16)
        except BaseException:
            self.close()
            raise

    def _as_user(self, argv):
        if os.getuid() == 0:
            return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups"] + argv
        return argv

    def _start(self, argv, ready, what):
        proc = subprocess.Popen(self._as_user(argv), env=self._env, stdout=self._log, stderr=subprocess.STDOUT)
        self.processes.append(proc)
        deadline = time.monotonic() + 30
        while not ready():
            if proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("%s did not start (see %s)" % (what, self._log.name))
            time.sleep(0.05)
        return proc

    def _mutter_ready(self):
        """Mutter is ready once it has its Wayland socket, its Xwayland and its D-Bus services."""
        self._log.flush()
        with open(self._log.name, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        found = re.search(r"Using public X11 display (:\d+)", text)
        sockets = [n for n in os.listdir(self.runtime_dir) if n.startswith("wayland-") and not n.endswith(".lock")]
        if not found or not sockets:
            return False
        self.x_display = found.group(1)
        self.wayland_display = os.path.join(self.runtime_dir, sockets[0])
        auth = glob.glob(os.path.join(self.runtime_dir, ".mutter-Xwaylandauth.*"))
        self.xauthority = auth[0] if auth else None
        return subprocess.run(self._as_user(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                               "string:org.gnome.Mutter.RemoteDesktop"]), env=self._env, capture_output=True,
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

    # ---- the programs on the desktop ----

    def client_env(self):
        """A client's environment: both the compositor and its Xwayland are reachable, as on a
        player's desktop; SDL_VIDEODRIVER chooses between them."""
        env = dict(os.environ)
        env["WAYLAND_DISPLAY"] = self.wayland_display
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["DISPLAY"] = self.x_display
        env.pop("XAUTHORITY", None)
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        return env

    env = client_env

    # ---- eyes ----

    def grab(self, x, y, w, h):
        """The rectangle (from the window's corner) of the screen as it is now, with the
        pointer: the first frame to arrive a little after the call (what was on screen when
        it was made may still be on its way), or the newest if the screen has not changed."""
        frame, t = self.eyes.next_frame(max(time.monotonic() + FRESH, self._moved + SHOWN), 0.5)
        sx, sy = x + self.origin[0], y + self.origin[1]
        assert 0 <= sx and 0 <= sy and sx + w <= self.width and sy + h <= self.height, "grab outside the monitor"
        return Frame(x, y, w, h, numpy.ascontiguousarray(frame[sy:sy + h, sx:sx + w]), t)

    def _screen(self):
        """The whole monitor as it is now (RGB)."""
        return self.eyes.frame

    def _x_windows(self):
        """The game's windows on Xwayland, from X itself."""
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE], env=self.env(),
                              capture_output=True, text=True, timeout=10)
        found = []
        for wid in done.stdout.split():
            # (xwininfo reads the place through the frame mutter puts round it.)
            info = subprocess.run(["xwininfo", "-id", wid], env=self.env(), capture_output=True, text=True,
                                  timeout=10).stdout
            fields = dict((k.strip(), v.strip()) for k, v in (line.split(":", 1) for line in info.splitlines()
                                                             if ":" in line))
            try:
                found.append(XWindow(int(wid), TITLE, int(fields["Absolute upper-left X"]),
                                     int(fields["Absolute upper-left Y"]), int(fields["Width"]), int(fields["Height"])))
            except (KeyError, ValueError):
                continue
        return found

    def _shown_window(self):
        """A window of the game's size that the newest frame shows over the empty desktop."""
        differs = numpy.abs(self._screen().astype(numpy.int16) - self.desktop).sum(axis=2) > 30
        columns = numpy.flatnonzero(differs.sum(axis=0) > CLIENT_SIZE[1] // 2)
        rows = numpy.flatnonzero(differs.sum(axis=1) > CLIENT_SIZE[0] // 2)
        if not len(columns) or not len(rows):
            return None
        x, y = int(columns[0]), int(rows[0])
        return XWindow(0, TITLE, x, y, int(columns[-1]) - x + 1, int(rows[-1]) - y + 1)

    def windows(self, visible_only=True):
        """The game's window in screen coordinates: through X when it is on Xwayland, else
        as the screencast shows it."""
        found = [w for w in self._x_windows() if (w.w, w.h) == CLIENT_SIZE]
        for w in found:
            self._xwayland_windows.add(w.id)
        if not found:
            shown = self._shown_window()
            if shown is not None:
                found = [shown]
        return found

    def window_shell(self, wid):
        """How a window is shown: "xwayland" or natively ("xdg_shell")."""
        return "xwayland" if wid in self._xwayland_windows else "xdg_shell"

    def request_close(self, wid):
        """Closes the focused window as a player does on GNOME: Alt+F4."""
        self.hand.keys(0xffe9, 0xffc1)  # Alt_L, F4

    # ---- hands ----

    def move_relative(self, dx, dy):
        self.hand.move_relative(dx, dy)
        self._moved = time.monotonic()

    def place(self, x, y):
        """Puts the pointer at a place counted from the window's corner (absolute)."""
        self.hand.place(x + self.origin[0], y + self.origin[1], self.width, self.height)
        self._moved = time.monotonic()

    def button(self, pressed, button=1):
        self.hand.button(pressed, button)
        self._moved = time.monotonic()

    def click(self, button=1):
        self.hand.click(button)
        self._moved = time.monotonic()

    def sync(self):
        pass


class _GnomeHand(Hand):
    """gnome_hand.py, run as the compositor's user; it names the screencast's PipeWire node."""

    def __init__(self, command, env, log_path):
        self._log = open(log_path, "wb")
        self.proc = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._log, text=True, bufsize=1)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "node" or self.proc.stdout.readline().strip() != "ready":
            self.close()
            raise RuntimeError("mutter's remote desktop did not start (see %s)" % log_path)
        self.node = int(line[1])

    def keys(self, *keysyms):
        """Presses the keys in order and releases them in reverse, as a chord."""
        for k in keysyms:
            self._say("k %d 1" % k)
        for k in reversed(keysyms):
            self._say("k %d 0" % k)
