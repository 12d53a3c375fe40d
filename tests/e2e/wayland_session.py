"""A private Wayland desktop for the end-to-end scenarios: sway on its headless backend (a real
compositor, drawing with pixman, no GPU), with Xwayland beside it, a mouse of our own
(`wayland_pointer_hand`, a client of the wlroots virtual-pointer protocol) and grim for
screenshots. Sway refuses to run as root: as root the session runs it as the unprivileged
user `zorvan-e2e`, which it creates when missing (ZA_E2E_WAYLAND_USER names another).

The session offers what the scenarios use of an X session (env, grab, windows,
request_close) so the game runner and the picture checks of zorvan.py serve both."""

import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

import numpy

from xsession import Frame, XWindow, stop

DEFAULT_USER = "zorvan-e2e"
TITLE = "Zorvan Attack"


def missing_tools():
    """What this machine lacks for the Wayland scenarios, as a sentence, or None."""
    lacking = [tool for tool in ("sway", "swaymsg", "grim", "Xwayland", "convert", "xdotool") if shutil.which(tool) is None]
    if os.getuid() == 0 and shutil.which("setpriv") is None:
        lacking.append("setpriv")
    if not lacking:
        return None
    return "missing " + ", ".join(lacking) + " (Debian packages sway, grim, xwayland, imagemagick, xdotool)"


def _unprivileged_user():
    """(uid, gid) to run the compositor as: ourselves, or as root a user made for it."""
    if os.getuid() != 0:
        return os.getuid(), os.getgid()
    name = os.environ.get("ZA_E2E_WAYLAND_USER", DEFAULT_USER)
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name], check=True)
        entry = pwd.getpwnam(name)
    return entry.pw_uid, entry.pw_gid


# Run as the compositor's user: lets local programs of another user (root's tests) use its
# Xwayland, which otherwise admits only the user who started it (xhost +si:localuser:NAME).
_ADMIT_USER = r"""
import ctypes, sys
class Interpreted(ctypes.Structure):
    _fields_ = [("typelength", ctypes.c_int), ("valuelength", ctypes.c_int),
                ("type", ctypes.c_char_p), ("value", ctypes.c_char_p)]
class Host(ctypes.Structure):
    _fields_ = [("family", ctypes.c_int), ("length", ctypes.c_int), ("address", ctypes.c_void_p)]
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XAddHost.argtypes = [ctypes.c_void_p, ctypes.POINTER(Host)]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
dpy = x.XOpenDisplay(sys.argv[1].encode())
if not dpy:
    sys.exit("cannot open " + sys.argv[1])
name = sys.argv[2].encode()
si = Interpreted(9, len(name), b"localuser", name)
host = Host(5, ctypes.sizeof(si), ctypes.cast(ctypes.pointer(si), ctypes.c_void_p))  # FamilyServerInterpreted
x.XAddHost(dpy, ctypes.byref(host))
x.XSync(dpy, 0)
"""


def _read_ppm(data):
    """(width, height, rgb) of a binary PPM as grim writes it."""
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", "unexpected screenshot format"
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


class Hand:
    """The mouse: relative motion and buttons through the virtual pointer, each answered once
    the compositor has taken it in."""

    def __init__(self, program, env, log_path):
        self._log = open(log_path, "wb")
        self.proc = subprocess.Popen([program], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._log, text=True, bufsize=1)
        line = self.proc.stdout.readline().strip()
        if line != "ready":
            self.close()
            raise RuntimeError("the virtual pointer did not start (see %s)" % log_path)

    def _say(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if answer != "ok":
            raise RuntimeError("the virtual pointer answered %r to %r" % (answer, command))

    def move_relative(self, dx, dy):
        self._say("m %d %d" % (dx, dy))

    def place(self, x, y, width, height):
        """Puts the pointer at a desktop position (absolute), to set a scenario up."""
        self._say("a %d %d %d %d" % (x, y, width, height))

    def button(self, pressed, button=1):
        self._say("b %d %d" % (button, 1 if pressed else 0))

    def click(self, button=1):
        self.button(True, button)
        self.button(False, button)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("q\n")
                self.proc.stdin.flush()
                self.proc.wait(5)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self._log.close()


class WaylandSession:
    """sway headless with one 1280 × 1024 output, Xwayland, a virtual mouse and screenshots.
    At `scale` 2 or 3 the output is a high-density one of that scale: its size stays
    `width` × `height` in the desktop's logical pixels, `scale` times as many device pixels."""

    def __init__(self, work_dir, hand_program, width=1280, height=1024, scale=1):
        self.width, self.height = width, height
        self.scale = scale
        self.work_dir = work_dir
        uid, gid = _unprivileged_user()
        # The compositor's own folder, with its config, lives outside the build tree: as root the
        # tree may sit in a home no other user can enter (Debian's /root is 0700).
        self.runtime_dir = tempfile.mkdtemp(prefix="za-wayland-")
        os.chown(self.runtime_dir, uid, gid)
        config = os.path.join(self.runtime_dir, "sway.conf")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 resolution %dx%d position 0 0 scale %d\n" % (width * scale, height * scale, scale))
            f.write("xwayland enable\n")
            # Sway tiles a new window over the whole output; a player's window keeps its size.
            f.write('for_window [title="%s"] floating enable, border none, move position 0 0\n' % TITLE)
            f.write("default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n")
            # Without a seat block sway grants no pointer lock or confinement at all.
            f.write("seat * pointer_constraint enable\n")
        os.chmod(config, 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime_dir,
               "HOME": self.runtime_dir, "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1",
               "WLR_RENDERER": "pixman"}
        command = ["sway", "-c", config]
        if os.getuid() == 0:
            command = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups"] + command
        self._log = open(os.path.join(work_dir, "sway.log"), "wb")
        self.server = subprocess.Popen(command, env=env, stdout=self._log, stderr=subprocess.STDOUT)
        self.hand = None
        try:
            self._wait_sockets()
            self.x_display = self._ask_x_display()
            if os.getuid() == 0:
                admit = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups", sys.executable, "-c",
                         _ADMIT_USER, self.x_display, "root"]
                subprocess.run(admit, env=env, check=True, timeout=20, stdout=self._log, stderr=self._log)
            self.hand = Hand(hand_program, self.client_env(), os.path.join(work_dir, "hand.log"))
        except BaseException:
            self.close()
            raise

    def _wait_sockets(self):
        deadline = time.monotonic() + 20
        while True:
            if self.server.poll() is not None:
                raise RuntimeError("sway ended at start (see %s/sway.log)" % self.work_dir)
            names = os.listdir(self.runtime_dir)
            sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            if sockets and ipc:
                self.wayland_display = os.path.join(self.runtime_dir, sockets[0])
                self.ipc = os.path.join(self.runtime_dir, ipc[0])
                if self.swaymsg("-t", "get_version", check=False) is not None:
                    return
            if time.monotonic() > deadline:
                raise RuntimeError("sway did not start within 20 s (see %s/sway.log)" % self.work_dir)
            time.sleep(0.05)

    def _ask_x_display(self):
        """The X display of sway's Xwayland, as sway hands it to the programs it starts."""
        answer = os.path.join(self.runtime_dir, "x-display")
        # On a busy machine sway can take longer than swaymsg waits for its reply (3 s) while it
        # starts Xwayland; the command may still run, so the answer is awaited, and asked again.
        deadline = time.monotonic() + 20
        asked = False
        next_ask = 0.0
        while time.monotonic() < deadline:
            if not asked and time.monotonic() >= next_ask:
                asked = self.swaymsg("exec", "echo $DISPLAY > %s" % answer, check=False) is not None
                next_ask = time.monotonic() + 1.0
            if os.path.exists(answer):
                with open(answer) as f:
                    text = f.read().strip()
                if text:
                    return text
            time.sleep(0.05)
        raise RuntimeError("sway did not tell its Xwayland display within 20 s (see %s/sway.log)" % self.work_dir)

    def close(self):
        if self.hand is not None:
            self.hand.close()
            self.hand = None
        stop(self.server)
        self._log.close()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    # ---- the programs on the desktop ----

    def client_env(self):
        """A Wayland client's environment: both the compositor and its Xwayland are reachable,
        as on a player's desktop; SDL_VIDEODRIVER chooses between them."""
        env = dict(os.environ)
        env["WAYLAND_DISPLAY"] = self.wayland_display
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["SWAYSOCK"] = self.ipc
        env["DISPLAY"] = getattr(self, "x_display", "")
        env.pop("XAUTHORITY", None)
        return env

    env = client_env

    def swaymsg(self, *args, check=True):
        done = subprocess.run(["swaymsg", "-s", self.ipc] + list(args), capture_output=True, text=True, timeout=10)
        if done.returncode != 0:
            if check:
                raise RuntimeError("swaymsg %s: %s" % (" ".join(args), done.stderr.strip() or done.stdout.strip()))
            return None
        return done.stdout

    # ---- eyes ----

    def grab(self, x, y, w, h):
        """Screen pixels of the rectangle as a Frame, without the pointer (logical pixels: on a
        high-density output, each the mean of its `scale` × `scale` block of device pixels, as
        the picture drawn at 1× shows it)."""
        frame = self.grab_device(x, y, w, h)
        if self.scale == 1:
            return frame
        s = self.scale
        blocks = frame.px.reshape(h, s, w, s, 3).astype(numpy.float32).mean(axis=(1, 3))
        return Frame(x, y, w, h, numpy.round(blocks).astype(numpy.uint8), frame.t)

    def grab_device(self, x, y, w, h):
        """The device pixels of a rectangle given in logical pixels: `scale` times as wide and high."""
        done = subprocess.run(["grim", "-t", "ppm", "-s", str(self.scale), "-g", "%d,%d %dx%d" % (x, y, w, h), "-"],
                              env=self.client_env(), capture_output=True, timeout=10)
        if done.returncode != 0:
            raise RuntimeError("grim failed: " + done.stderr.decode("utf-8", "replace"))
        gw, gh, rgb = _read_ppm(done.stdout)
        s = self.scale
        assert (gw, gh) == (w * s, h * s), "grim gave %d x %d for %d x %d" % (gw, gh, w * s, h * s)
        return Frame(x, y, gw, gh, rgb)

    def windows(self, visible_only=True):
        """The desktop's windows with their titles and screen geometry (the content area)."""
        tree = json.loads(self.swaymsg("-t", "get_tree"))
        found = []

        def walk(node):
            if node.get("pid") and (node.get("visible") or not visible_only):
                r = node["rect"]
                found.append(XWindow(node["id"], node.get("name"), r["x"], r["y"], r["width"], r["height"]))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(tree)
        return found

    def window_shell(self, wid):
        """How a window is shown: "xdg_shell" (a Wayland client) or "xwayland"."""
        tree = json.loads(self.swaymsg("-t", "get_tree"))
        stack = [tree]
        while stack:
            node = stack.pop()
            if node.get("id") == wid:
                return node.get("shell")
            stack += node.get("nodes", []) + node.get("floating_nodes", [])
        return None

    def request_close(self, wid):
        """Asks a window to close, as the compositor's close binding does."""
        self.swaymsg("[con_id=%d]" % wid, "kill")

    # ---- hands ----

    def move_relative(self, dx, dy):
        self.hand.move_relative(dx, dy)

    def place(self, x, y):
        self.hand.place(x, y, self.width, self.height)

    def button(self, pressed, button=1):
        self.hand.button(pressed, button)

    def click(self, button=1):
        self.hand.click(button)

    def sync(self):
        pass
