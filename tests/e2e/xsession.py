"""A private X server (Xvfb), with a window manager (openbox or xfwm4) when asked, and a player's hands
and eyes on it: real pointer and key events through the XTEST extension, screen grabs, the
list of top-level windows, and a window of another program to switch to.

The hands' and eyes' coordinates count from `origin`, a screen point (0, 0 unless set): a
scenario sets it to the game window's client area, wherever the window manager put it.

Xlib and XTEST are reached through ctypes (libX11 and libXtst come with xdotool and every X
client); the screen is read from Xvfb's shared memory into numpy arrays."""

import ctypes
import ctypes.util
import glob
import os
import shutil
import subprocess
import time

import numpy


def stop(proc, grace=5):
    """Asks a program to end, and ends it outright if it has not within `grace` seconds."""
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()

# ---- Xlib through ctypes ----

_Display_p = ctypes.c_void_p
_Window = ctypes.c_ulong
_Atom = ctypes.c_ulong


class _XImageFuncs(ctypes.Structure):
    _fields_ = [("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)),
                ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p),
                ("add_pixel", ctypes.c_void_p)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("f", _XImageFuncs)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", _Window), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", _Display_p), ("window", _Window), ("message_type", _Atom), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, _Display_p, ctypes.c_void_p)
_IS_VIEWABLE = 2
_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_NOTIFY = 1 << 19
_SUBSTRUCTURE_REDIRECT = 1 << 20
_ICONIC_STATE = 3
_XK_RETURN = 0xFF0D


def _load(name):
    path = ctypes.util.find_library(name)
    for candidate in ([path] if path else []) + ["lib%s.so.6" % name]:
        try:
            return ctypes.CDLL(candidate)
        except OSError:
            pass
    return None


_x11 = _load("X11")
_xtst = _load("Xtst")


def missing_tools(extra=()):
    """What this machine lacks to run the end-to-end scenarios (and the `extra` programs), as a
    sentence, or None."""
    lacking = [tool for tool in ("Xvfb", "xdotool", "convert") + tuple(extra) if shutil.which(tool) is None]
    if _x11 is None:
        lacking.append("libX11")
    if _xtst is None:
        lacking.append("libXtst")
    if not lacking:
        return None
    return "missing " + ", ".join(lacking) + " (Debian packages xvfb, xdotool, imagemagick, openbox, wmctrl, " \
        "pulseaudio, pulseaudio-utils)"


# What each window manager needs besides itself, and its Debian package.
WINDOW_MANAGERS = {"openbox": (("openbox", "wmctrl"), "openbox"),
                   "xfwm4": (("xfwm4", "wmctrl", "dbus-daemon", "dbus-send"), "xfwm4")}


def xfconfd():
    """Xfce's settings daemon (kept off PATH), or None."""
    found = glob.glob("/usr/lib/*/xfce4/xfconf/xfconfd") + glob.glob("/usr/libexec/xfce4/xfconf/xfconfd")
    return found[0] if found else None


def missing_window_manager(name):
    """What this machine lacks to run the window manager `name`, as a sentence, or None."""
    tools, package = WINDOW_MANAGERS[name]
    lacking = [tool for tool in tools if shutil.which(tool) is None]
    if name == "xfwm4" and xfconfd() is None:
        lacking.append("xfconfd")
    return None if not lacking else "missing %s (Debian packages %s, wmctrl, dbus-daemon)" % (", ".join(lacking), package)


def _declare():
    x, t = _x11, _xtst
    x.XInitThreads.restype = ctypes.c_int
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XOpenDisplay.restype = _Display_p
    x.XCloseDisplay.argtypes = [_Display_p]
    x.XDefaultRootWindow.argtypes = [_Display_p]
    x.XDefaultRootWindow.restype = _Window
    x.XGetImage.argtypes = [_Display_p, _Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                            ctypes.c_ulong, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(_XImage)
    x.XQueryPointer.argtypes = [_Display_p, _Window] + [ctypes.c_void_p] * 7
    x.XQueryTree.argtypes = [_Display_p, _Window, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    x.XFetchName.argtypes = [_Display_p, _Window, ctypes.POINTER(ctypes.c_char_p)]
    x.XGetWindowAttributes.argtypes = [_Display_p, _Window, ctypes.POINTER(_XWindowAttributes)]
    x.XTranslateCoordinates.argtypes = [_Display_p, _Window, _Window, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [_Display_p, ctypes.c_int]
    x.XFlush.argtypes = [_Display_p]
    x.XSetInputFocus.argtypes = [_Display_p, _Window, ctypes.c_int, ctypes.c_ulong]
    x.XKeysymToKeycode.argtypes = [_Display_p, ctypes.c_ulong]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XInternAtom.argtypes = [_Display_p, ctypes.c_char_p, ctypes.c_int]
    x.XInternAtom.restype = _Atom
    x.XSendEvent.argtypes = [_Display_p, _Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XCreateSimpleWindow.argtypes = [_Display_p, _Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XCreateSimpleWindow.restype = _Window
    x.XStoreName.argtypes = [_Display_p, _Window, ctypes.c_char_p]
    x.XMapWindow.argtypes = [_Display_p, _Window]
    x.XDestroyWindow.argtypes = [_Display_p, _Window]
    x.XGetWindowProperty.argtypes = [_Display_p, _Window, _Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, _Atom,
                                     ctypes.POINTER(_Atom), ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_void_p)]
    x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    x.XSetErrorHandler.restype = ctypes.c_void_p
    t.XTestFakeMotionEvent.argtypes = [_Display_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    t.XTestFakeRelativeMotionEvent.argtypes = [_Display_p, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    t.XTestFakeButtonEvent.argtypes = [_Display_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    t.XTestFakeKeyEvent.argtypes = [_Display_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


# Windows vanish between listing and asking about them; Xlib's default handler would end us.
@_ERROR_HANDLER
def _ignore_x_error(display, event):
    return 0


if _x11 is not None and _xtst is not None:
    _declare()
    _x11.XSetErrorHandler(_ignore_x_error)


class Frame:
    """A grabbed screen rectangle: `px`, its pixels as a height × width × 3 array of RGB bytes
    (numpy), and `t`, the moment (time.monotonic()) it was read from the screen."""

    def __init__(self, x, y, w, h, px, t=None, raw=None):
        if not isinstance(px, numpy.ndarray):
            px = numpy.frombuffer(px, dtype=numpy.uint8).reshape(h, w, 3)
        assert px.shape == (h, w, 3), "a frame of %s for %d x %d" % (px.shape, w, h)
        self.x, self.y, self.w, self.h, self.px = x, y, w, h, px
        self.t = time.monotonic() if t is None else t
        self.t_prev = self.t
        self.raw = raw  # the screen's own bytes (BGRX) when read from the screen, for telling changes

    @staticmethod
    def of_screen(x, y, w, h, bgrx, t):
        """A frame over the screen's own pixel bytes (blue, green, red, unused), without copying them."""
        return Frame(x, y, w, h, bgrx[:, :, 2::-1], t, bgrx)

    @property
    def rgb(self):
        """The pixels as packed RGB bytes, row by row."""
        return self.px.tobytes()

    def crop(self, x, y, w, h):
        """The part at screen position (x, y), w × h; it must lie inside this frame."""
        x0, y0 = x - self.x, y - self.y
        assert 0 <= x0 and 0 <= y0 and x0 + w <= self.w and y0 + h <= self.h, "crop outside the grab"
        return Frame(x, y, w, h, self.px[y0:y0 + h, x0:x0 + w], self.t)

    def save_png(self, path):
        subprocess.run(["convert", "-size", "%dx%d" % (self.w, self.h), "-depth", "8", "rgb:-", path],
                       input=self.rgb, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class _SharedScreen:
    """Xvfb's screen, read straight from the shared memory it keeps it in (Xvfb -shmem): an XWD
    dump, header first. Reading a frame is a copy of its rows, with no request to the server, so
    looking costs the scenario almost nothing and never waits for the server's attention."""

    _IPC_RDONLY = 0o10000
    _IPC_RMID = 0

    def __init__(self, server_pid):
        self.base = None
        segment = self._segment_of(server_pid)
        if segment is None:
            return
        libc = ctypes.CDLL(None, use_errno=True)
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmat.restype = ctypes.c_void_p
        libc.shmdt.argtypes = [ctypes.c_void_p]
        libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self._libc = libc
        address = libc.shmat(segment[0], None, self._IPC_RDONLY)
        if address in (None, ctypes.c_void_p(-1).value):
            return
        # Xvfb leaves its screen's segment behind when it ends; marked for removal now, the
        # segment goes once the server and this reader have both let go of it.
        libc.shmctl(segment[0], self._IPC_RMID, None)
        memory = (ctypes.c_uint8 * segment[1]).from_address(address)
        words = numpy.frombuffer(memory, dtype=">u4", count=25)
        header, colours = int(words[0]), int(words[19])
        self.width, self.height = int(words[4]), int(words[5])
        self.bits, self.stride, self.lsb_first = int(words[11]), int(words[12]), int(words[7]) == 0
        start = header + 12 * colours
        if self.bits != 32 or not self.lsb_first or start + self.stride * self.height > segment[1]:
            libc.shmdt(address)
            return
        self.base = address
        self.pixels = numpy.frombuffer(memory, dtype=numpy.uint8, count=self.stride * self.height,
                                       offset=start).reshape(self.height, self.stride)

    @staticmethod
    def _segment_of(pid):
        """(id, size) of the newest, biggest shared-memory segment the running process created
        and holds, or None. A segment left by an earlier process of the same number is held by
        nobody, so it is never taken for this one's."""
        best = None
        try:
            with open("/proc/sysvipc/shm") as table:
                head = table.readline().split()
                for line in table:
                    row = dict(zip(head, line.split()))
                    if int(row["cpid"]) != pid or int(row["nattch"]) < 1:
                        continue
                    key = (int(row["ctime"]), int(row["size"]))
                    if best is None or key > best[0]:
                        best = (key, (int(row["shmid"]), int(row["size"])))
        except (OSError, KeyError, ValueError):
            return None
        return best[1] if best is not None else None

    def read(self, x, y, w, h, unless=None):
        """(pixels as h × w × 4 bytes, blue first, time): the rectangle, read until two reads agree,
        so that a frame the server is writing at that moment is not taken half drawn; pixels None
        if they are the same as `unless`. None too if the rectangle is not all on the screen."""
        if x < 0 or y < 0 or x + w > self.width or y + h > self.height:
            return None, time.monotonic()
        rows = self.pixels[y:y + h, 4 * x:4 * (x + w)]
        t = time.monotonic()
        if unless is not None and numpy.array_equal(rows, unless.reshape(h, 4 * w)):
            return None, t
        first = rows.copy()
        for _ in range(4):
            t = time.monotonic()
            again = rows.copy()
            if numpy.array_equal(first, again):
                break
            first = again
        return first.reshape(h, w, 4), t

    def close(self):
        # Not detached: a film's capture thread may still be reading it, and a read of a
        # detached segment would crash the scenario. It goes when the scenario ends.
        self.pixels = None
        self.base = None


class XWindow:
    def __init__(self, wid, name, x, y, w, h):
        self.id, self.name, self.x, self.y, self.w, self.h = wid, name, x, y, w, h

    def __repr__(self):
        return "window 0x%x %r at (%d, %d) %d x %d" % (self.id, self.name, self.x, self.y, self.w, self.h)


class XSession:
    """An Xvfb of our own on a free display, with a client connection to it, and a window
    manager on it when `window_manager` names one ("openbox" or "xfwm4"; true: openbox)."""

    def __init__(self, log_path, width=1280, height=1024, window_manager=False):
        self.width, self.height = width, height
        self.origin = (0, 0)
        self.wm = None
        self.wm_name = None if not window_manager else "openbox" if window_manager is True else window_manager
        self._wm_helpers = []
        read_end, write_end = os.pipe()
        self._log = open(log_path, "wb")
        # -shmem keeps the screen in shared memory, where the scenarios read it; the server
        # draws the pointer into that memory too, so -nocursor keeps it out of their frames.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height), "-nolisten", "tcp",
             "-noreset", "-shmem", "-nocursor"], pass_fds=(write_end,), stdout=self._log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n"):
            if self.server.poll() is not None or time.monotonic() > deadline:
                os.close(read_end)
                self.close()
                raise RuntimeError("Xvfb did not start (see %s)" % log_path)
            try:
                chunk = os.read(read_end, 16)
            except BlockingIOError:
                time.sleep(0.01)
                continue
            if not chunk:
                time.sleep(0.01)
            number += chunk
        os.close(read_end)
        self.display_name = ":" + number.decode().strip()
        self.dpy = _x11.XOpenDisplay(self.display_name.encode())
        if not self.dpy:
            self.close()
            raise RuntimeError("cannot connect to Xvfb on " + self.display_name)
        self.root = _x11.XDefaultRootWindow(self.dpy)
        self.screen = _SharedScreen(self.server.pid)
        if self.screen.base is None:
            self.screen = None  # an Xvfb without -shmem: frames come through XGetImage instead
        self._own_windows = []
        if self.wm_name:
            self._start_window_manager(log_path)

    def _start_window_manager(self, log_path):
        """The window manager with its stock configuration: a title bar and border around each
        window, focus that follows clicks and activation, a close button that sends WM_DELETE.
        Xfce's xfwm4 reads its settings from xfconfd over a D-Bus session bus: both are
        started here, with the bus in the run's own folder, so that each is stopped by its id."""
        self._wm_log = open(log_path + "." + self.wm_name, "wb")
        env = self.env()
        folder = os.path.dirname(log_path) or "."
        env["XDG_CONFIG_HOME"] = folder  # no user configuration
        if self.wm_name == "xfwm4":
            env.update(XDG_CACHE_HOME=os.path.join(folder, "cache"), XDG_DATA_HOME=os.path.join(folder, "data"),
                       NO_AT_BRIDGE="1", GTK_A11Y="none")
            bus = os.path.join(folder, "wm-bus")
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
            self._wm_helpers.append(subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + env["DBUS_SESSION_BUS_ADDRESS"]],
                stdout=self._wm_log, stderr=subprocess.STDOUT))
            self._wait_window_manager(lambda: os.path.exists(bus), self._wm_helpers[-1], log_path)
            self._wm_helpers.append(subprocess.Popen([xfconfd()], env=env, stdout=self._wm_log,
                                                     stderr=subprocess.STDOUT))
            self._wait_window_manager(lambda: subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.xfce.Xfconf"], env=env, capture_output=True,
                text=True).stdout.strip().endswith("true"), self._wm_helpers[-1], log_path)
            argv = ["xfwm4", "--compositor=off", "--sm-client-disable"]
        else:
            argv = ["openbox", "--sm-disable"]
        self.wm = subprocess.Popen(argv, env=env, stdout=self._wm_log, stderr=subprocess.STDOUT)
        self._wait_window_manager(lambda: subprocess.run(["wmctrl", "-m"], env=self.env(),
                                                         capture_output=True).returncode == 0, self.wm, log_path)

    def _wait_window_manager(self, ready, proc, log_path):
        deadline = time.monotonic() + 20
        while not ready():
            if proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("%s did not start (see %s.%s)" % (self.wm_name, log_path, self.wm_name))
            time.sleep(0.05)

    def close(self):
        stop(self.wm)
        for helper in reversed(getattr(self, "_wm_helpers", [])):
            stop(helper)
        if getattr(self, "screen", None) is not None:
            self.screen.close()
            self.screen = None
        if getattr(self, "dpy", None):
            _x11.XCloseDisplay(self.dpy)
            self.dpy = None
        stop(self.server)
        self._log.close()

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display_name
        env.pop("XAUTHORITY", None)
        return env

    # ---- eyes ----

    def grab(self, x, y, w, h):
        """Screen pixels of the rectangle as a Frame stamped with the moment it was read (the
        pointer is never in the picture)."""
        if not self.dpy:
            raise RuntimeError("the X session is closed")
        sx, sy = x + self.origin[0], y + self.origin[1]
        if self.screen is not None:
            bgrx, t = self.screen.read(sx, sy, w, h)
            if bgrx is not None:  # else partly off the screen: let XGetImage say so
                return Frame.of_screen(x, y, w, h, bgrx, t)
        image = _x11.XGetImage(self.dpy, self.root, sx, sy, w, h, 0xFFFFFFFF, 2)
        t = time.monotonic()
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            im = image.contents
            assert im.bits_per_pixel == 32 and im.byte_order == 0, "unexpected screen format"
            raw = numpy.frombuffer(ctypes.string_at(im.data, im.bytes_per_line * h), dtype=numpy.uint8)
            bgrx = raw.reshape(h, im.bytes_per_line)[:, :w * 4].reshape(h, w, 4)
        finally:
            image.contents.f.destroy_image(image)
        return Frame.of_screen(x, y, w, h, bgrx, t)

    def grab_changed(self, x, y, w, h, last):
        """(frame, time) of the rectangle if it differs from the frame `last`, else (None, time):
        a look at an unchanged screen costs one comparison."""
        if not self.dpy:
            raise RuntimeError("the X session is closed")
        if self.screen is not None and last is not None and last.raw is not None:
            bgrx, t = self.screen.read(x + self.origin[0], y + self.origin[1], w, h, unless=last.raw)
            if bgrx is None:
                return None, t
            return Frame.of_screen(x, y, w, h, bgrx, t), t
        frame = self.grab(x, y, w, h)
        if last is not None and last.raw is not None and numpy.array_equal(frame.raw, last.raw):
            return None, frame.t
        return frame, frame.t

    def pointer(self):
        root, child = _Window(), _Window()
        rx, ry, wx, wy, mask = (ctypes.c_int() for _ in range(5))
        _x11.XQueryPointer(self.dpy, self.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                           ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return rx.value - self.origin[0], ry.value - self.origin[1]

    def _children(self, wid):
        root, parent = _Window(), _Window()
        children = ctypes.POINTER(_Window)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(self.dpy, wid, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                               ctypes.byref(count)):
            return []
        ids = [children[i] for i in range(count.value)]
        if children:
            _x11.XFree(children)
        return ids

    def _name(self, wid):
        name = ctypes.c_char_p()
        title = None
        if _x11.XFetchName(self.dpy, wid, ctypes.byref(name)) and name.value is not None:
            title = name.value.decode("utf-8", "replace")
            _x11.XFree(name)
        return title

    def _managed(self, wid):
        """Whether the window manager manages the window as a program's own (ICCCM WM_STATE)."""
        actual, fmt, count, rest = _Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        wm_state = _x11.XInternAtom(self.dpy, b"WM_STATE", 0)
        if _x11.XGetWindowProperty(self.dpy, wid, wm_state, 0, 2, 0, 0, ctypes.byref(actual), ctypes.byref(fmt),
                                   ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data)) != 0:
            return False
        if data:
            _x11.XFree(data)
        return actual.value != 0

    def _clients(self):
        """The programs' own top-level windows: children of the root, or under a window
        manager the ones it manages inside its frames (and any it has not framed yet)."""
        found = []
        for wid in self._children(self.root):
            if self.wm is None or self._name(wid) is not None or self._managed(wid):
                found.append(wid)
                continue
            stack = self._children(wid)
            while stack:
                inner = stack.pop()
                if self._managed(inner) or self._name(inner) is not None:
                    found.append(inner)
                else:
                    stack.extend(self._children(inner))
        return found

    def windows(self, visible_only=True):
        """Top-level windows with their names and the screen geometry of their client areas."""
        found = []
        for wid in self._clients():
            attrs = _XWindowAttributes()
            if not _x11.XGetWindowAttributes(self.dpy, wid, ctypes.byref(attrs)):
                continue
            if visible_only and attrs.map_state != _IS_VIEWABLE:
                continue
            title = self._name(wid)
            sx, sy, dummy = ctypes.c_int(), ctypes.c_int(), _Window()
            _x11.XTranslateCoordinates(self.dpy, wid, self.root, 0, 0, ctypes.byref(sx), ctypes.byref(sy),
                                       ctypes.byref(dummy))
            found.append(XWindow(wid, title, sx.value, sy.value, attrs.width, attrs.height))
        return found

    def set_focus(self, wid):
        """Give the keyboard focus to a window (0: to nothing, as when the player switches away)."""
        _x11.XSetInputFocus(self.dpy, wid if wid else 0, 0, 0)  # RevertToNone, CurrentTime
        _x11.XSync(self.dpy, 0)

    def open_window(self, name, x, y, w, h):
        """Shows a plain window of another program (this connection); returns its id."""
        wid = _x11.XCreateSimpleWindow(self.dpy, self.root, x, y, w, h, 0, 0, 0x808080)
        _x11.XStoreName(self.dpy, wid, name.encode())
        _x11.XMapWindow(self.dpy, wid)
        _x11.XSync(self.dpy, 0)
        self._own_windows.append(wid)
        return wid

    # ---- hands ----

    def move(self, x, y):
        _xtst.XTestFakeMotionEvent(self.dpy, -1, int(x) + self.origin[0], int(y) + self.origin[1], 0)
        _x11.XFlush(self.dpy)

    def move_relative(self, dx, dy):
        _xtst.XTestFakeRelativeMotionEvent(self.dpy, int(dx), int(dy), 0)
        _x11.XFlush(self.dpy)

    def button(self, pressed, button=1):
        _xtst.XTestFakeButtonEvent(self.dpy, button, 1 if pressed else 0, 0)
        _x11.XFlush(self.dpy)

    def click(self, button=1):
        self.button(True, button)
        self.button(False, button)

    def press_return(self):
        code = _x11.XKeysymToKeycode(self.dpy, _XK_RETURN)
        _xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        _xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        _x11.XFlush(self.dpy)

    def sync(self):
        _x11.XSync(self.dpy, 0)

    def _to_window_manager(self, wid, message, *data):
        """A client message about a window to the window manager (EWMH), as pagers send them."""
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = wid
        event.xclient.message_type = _x11.XInternAtom(self.dpy, message, 0)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        _x11.XSendEvent(self.dpy, self.root, 0, _SUBSTRUCTURE_REDIRECT | _SUBSTRUCTURE_NOTIFY, ctypes.byref(event))
        _x11.XSync(self.dpy, 0)

    def activate(self, wid):
        """Asks the window manager to raise and focus a window (mapping it if minimised), as
        alt-tab and `wmctrl -a` do."""
        self._to_window_manager(wid, b"_NET_ACTIVE_WINDOW", 2, 0, 0)  # source: a pager, as the user's choice

    def minimise(self, wid):
        """Asks the window manager to minimise a window, as its title bar's button does (ICCCM)."""
        self._to_window_manager(wid, b"WM_CHANGE_STATE", _ICONIC_STATE)

    def request_close(self, wid):
        """Ask a window to close, as a window manager's close button does."""
        event = _XEvent()
        event.xclient.type = _CLIENT_MESSAGE
        event.xclient.window = wid
        event.xclient.message_type = _x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = _x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        _x11.XSendEvent(self.dpy, wid, 0, 0, ctypes.byref(event))
        _x11.XSync(self.dpy, 0)

    def xdotool(self, *args):
        """Runs xdotool against this display; returns its output. Absolute `mousemove X Y`
        counts from the screen's corner, not from `origin`."""
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(), capture_output=True, text=True,
                              timeout=10)
        return done.stdout.strip()

    def wmctrl(self, *args):
        """Runs wmctrl (the window manager's remote control) against this display."""
        return subprocess.run(["wmctrl"] + [str(a) for a in args], env=self.env(), capture_output=True, text=True,
                              timeout=10)
