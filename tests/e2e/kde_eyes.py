#!/usr/bin/env python3
"""The eyes on KDE's compositor (KWin): screenshots through KWin's ScreenShot2 D-Bus interface,
and where KWin has the pointer, told by a small KWin script each time the pointer moves (its
screenshots leave the pointer out). Also closes a window through KWin, as its close button does.

Runs inside the compositor's D-Bus session, as the compositor's user. Says "ready", then takes
one command a line on stdin:
    s X Y W H    a screenshot of the rectangle: answers "frame W H", then W × H × 4 bytes
                 (blue, green, red, alpha)
    p            the pointer: answers "pointer X Y"
    c TITLE      asks the window titled TITLE to close: answers "ok"
    q            quit"""

import os
import sys
import tempfile
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.zorvan.Eyes"
INTERFACE = """<node><interface name="org.zorvan.Eyes">
  <method name="Pointer"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
</interface></node>"""
POINTER_SCRIPT = """
function tell() { callDBus("%s", "/", "%s", "Pointer", workspace.cursorPos.x, workspace.cursorPos.y); }
workspace.cursorPosChanged.connect(tell);
tell();
""" % (NAME, NAME)
CLOSE_SCRIPT = """
var windows = workspace.clientList();
for (var i = 0; i < windows.length; i++) {
    if (windows[i].caption == %s) { windows[i].closeWindow(); }
}
"""


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    out = sys.stdout.buffer
    pointer = [None]
    moved = threading.Event()

    def method(connection, sender, path, interface, name, params, invocation):
        pointer[0] = params.unpack()
        moved.set()
        invocation.return_value(None)

    bus.register_object("/", Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0], method, None, None)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE, None, None)
    loop = GLib.MainLoop()
    threading.Thread(target=loop.run, daemon=True).start()
    folder = tempfile.mkdtemp(prefix="kde-eyes-", dir=os.environ.get("XDG_RUNTIME_DIR"))  # goes with the session

    def call(path, interface, method, args, reply):
        return bus.call_sync("org.kde.KWin", path, interface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 10000, None).unpack()

    def run_script(name, text):
        path = os.path.join(folder, name + ".js")
        with open(path, "w") as f:
            f.write(text)
        call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", GLib.Variant("(s)", (name,)), "(b)")
        call("/Scripting", "org.kde.kwin.Scripting", "loadScript", GLib.Variant("(ss)", (path, name)), "(i)")
        call("/Scripting", "org.kde.kwin.Scripting", "start", None, "()")

    def screenshot(x, y, w, h):
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write_end)
        os.close(write_end)
        data = bytearray()

        def drain():
            while True:
                chunk = os.read(read_end, 1 << 20)
                if not chunk:
                    break
                data.extend(chunk)

        reader = threading.Thread(target=drain)
        reader.start()
        options = {"native-resolution": GLib.Variant("b", True), "include-cursor": GLib.Variant("b", False)}
        result, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
            GLib.Variant("(iiuua{sv}h)", (x, y, w, h, options, index)), GLib.VariantType("(a{sv})"),
            Gio.DBusCallFlags.NONE, 10000, fds, None)
        del fds
        reader.join()
        os.close(read_end)
        meta = result.unpack()[0]
        width, height, stride = meta["width"], meta["height"], meta["stride"]
        rows = b"".join(bytes(data[r * stride:r * stride + width * 4]) for r in range(height))
        return width, height, rows

    run_script("za-pointer", POINTER_SCRIPT)
    moved.wait(10)
    out.write(b"ready\n")
    out.flush()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "s":
                w, h, rows = screenshot(*(int(v) for v in words[1:5]))
                out.write(b"frame %d %d\n" % (w, h) + rows)
            elif words[0] == "p":
                p = pointer[0]
                out.write(b"pointer %d %d\n" % p if p else b"pointer none\n")
            elif words[0] == "c":
                title = line.strip()[2:]
                run_script("za-close", CLOSE_SCRIPT % ('"' + title.replace("\\", "\\\\").replace('"', '\\"') + '"'))
                out.write(b"ok\n")
            elif words[0] == "q":
                break
            else:
                out.write(b"error unknown command\n")
        except GLib.Error as e:
            out.write(b"error " + e.message.replace("\n", " ").encode() + b"\n")
        out.flush()


if __name__ == "__main__":
    main()
