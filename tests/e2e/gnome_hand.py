#!/usr/bin/env python3
"""The mouse and the eyes on GNOME's compositor (mutter): a remote-desktop session of mutter's
D-Bus interface moves the pointer and presses its buttons, and the screencast linked to it
streams the monitor, with the pointer drawn in, through PipeWire.

Runs inside the compositor's D-Bus session, as the compositor's user. Says "node N" (the
PipeWire node of the monitor's stream) and then "ready" on stdout; then takes one command a
line on stdin, answering "ok" once mutter has taken it in:
    m DX DY        relative motion
    a X Y W H      the pointer to a monitor position (W × H: the monitor's size)
    b BUTTON 0|1   a button (1 left, 2 middle, 3 right) released or pressed
    k KEYSYM 0|1   a key released or pressed
    q              end the sessions and quit"""

import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BTN = {1: 0x110, 2: 0x112, 3: 0x111}  # evdev's BTN_LEFT, BTN_MIDDLE, BTN_RIGHT


def main():
    monitor = sys.argv[1] if len(sys.argv) > 1 else "Meta-0"
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(name, path, interface, method, args=None, reply=None):
        return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, 10000, None)

    def desktop(path, method, args=None, reply=None):
        interface = "org.gnome.Mutter.RemoteDesktop"
        if path != "/org/gnome/Mutter/RemoteDesktop":
            interface += ".Session"
        return call("org.gnome.Mutter.RemoteDesktop", path, interface, method, args, reply)

    def screencast(path, interface, method, args=None, reply=None):
        return call("org.gnome.Mutter.ScreenCast", path, interface, method, args, reply)

    session = desktop("/org/gnome/Mutter/RemoteDesktop", "CreateSession", None, "(o)").unpack()[0]
    session_id = bus.call_sync("org.gnome.Mutter.RemoteDesktop", session, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session", "SessionId")),
                               GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    cast = screencast("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast", "CreateSession",
                      GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", session_id)},)),
                      "(o)").unpack()[0]
    # The pointer drawn into the frames, where the player sees it.
    stream = screencast(cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                        GLib.Variant("(sa{sv})", (monitor, {"cursor-mode": GLib.Variant("u", 1)})), "(o)").unpack()[0]

    node = []
    loop = GLib.MainLoop()

    def added(connection, sender, path, interface, signal, params):
        node.append(params.unpack()[0])
        loop.quit()

    bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                         stream, None, Gio.DBusSignalFlags.NONE, added)
    desktop(session, "Start")
    GLib.timeout_add_seconds(10, loop.quit)
    loop.run()
    if not node:
        print("no stream", flush=True)
        sys.exit(1)
    print("node %d" % node[0], flush=True)
    print("ready", flush=True)

    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        try:
            if words[0] == "m":
                desktop(session, "NotifyPointerMotionRelative",
                        GLib.Variant("(dd)", (float(words[1]), float(words[2]))))
            elif words[0] == "a":
                desktop(session, "NotifyPointerMotionAbsolute",
                        GLib.Variant("(sdd)", (stream, float(words[1]), float(words[2]))))
            elif words[0] == "b":
                desktop(session, "NotifyPointerButton",
                        GLib.Variant("(ib)", (BTN[int(words[1])], words[2] == "1")))
            elif words[0] == "k":
                desktop(session, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (int(words[1]), words[2] == "1")))
            elif words[0] == "q":
                break
            else:
                print("unknown command", flush=True)
                continue
        except GLib.Error as e:
            print("error " + e.message.replace("\n", " "), flush=True)
            continue
        print("ok", flush=True)
    try:
        desktop(session, "Stop")
    except GLib.Error:
        pass


if __name__ == "__main__":
    main()
