#!/usr/bin/env python3
"""The window made as big as a 4K screen allows (3840 × 2100): the status strip along the
bottom shows the console in every column, the standby strip's own 640 columns at the left with
the numbers, mine socket and launch button on it, and the console running on beside them to
the window's right edge, nothing black. The play area above it shows the attract picture
from its sharper copy: far sharper than the 640 × 400 file blown up to that size."""

import os
import subprocess

import numpy

from zorvan import FIRST_PAINT, HUD, HUD_BUTTON_PANEL, Pictures, check, log, poll, rmse, run_scenario, start_game

SCREEN = (3840, 2160)
# The overlays FormResize places on the strip, counted from its top-left corner: the three
# number labels, the mine clip and the launch button's click target.
LABELS = [(5, 10, 120, 25), (144, 10, 120, 25), (279, 10, 120, 25)]
OVERLAYS = LABELS + [(427, 14, 32, 32), (511, 12, 105, 32)]
NUMBER_INK = (192, 220, 192)
# A column of the strip darker than this on average is the black of an empty window.
BLACK = 12


# The play area's picture, from its 3x copy, is at least this many times as sharp as its small
# file enlarged bilinearly (4 to 7 times in a headless paint at 1920 x 1340).
SHARPER = 1.5
ATTRACT = ("ZorvanAttack.bmp", "Mission.Bmp")


def detail(px):
    """The mean absolute Laplacian of the luminance, less the 4 grey levels that rounding to
    8 bits alone makes: how much fine detail (stars, edges, type) a picture shows."""
    y = px.astype(numpy.float32) @ numpy.array([0.299, 0.587, 0.114], dtype=numpy.float32)
    lap = 4 * y[1:-1, 1:-1] - y[:-2, 1:-1] - y[2:, 1:-1] - y[1:-1, :-2] - y[1:-1, 2:]
    return float(numpy.maximum(numpy.abs(lap) - 4, 0).mean())


def blown_up(path, w, h):
    """The picture file enlarged bilinearly to w × h, as RGB."""
    done = subprocess.run(["convert", path, "-filter", "Triangle", "-resize", "%dx%d!" % (w, h), "-depth", "8",
                           "rgb:-"], capture_output=True, check=True)
    return numpy.frombuffer(done.stdout, dtype=numpy.uint8).reshape(h, w, 3)


def size_of(text):
    w, h = (int(v) for v in text.split("x"))
    return w, h


def scenario(xs, args):
    width, height = args.window
    pictures = Pictures(args.game_dir, args.data_dir, args.work_dir + "/cache")
    game = start_game(xs, args, "run", audio="dummy")
    window = game.wait_window()
    game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    game.stop_film()  # it films the design-size corner; from here on the whole window is looked at

    xs.xdotool("windowsize", window.id, width, height)
    poll(lambda: any(w.id == window.id and (w.w, w.h) == (width, height) for w in xs.windows()), 5,
         "the window to take the size %d x %d" % (width, height))
    top = height - HUD[3]
    picture = pictures.hud("HUD_Standby.bmp")
    bx, _, bw, bh = HUD_BUTTON_PANEL

    def strip_repainted():
        frame = xs.grab(0, top, width, HUD[3])
        return frame if rmse(frame.crop(bx, top, bw, bh).px, picture[:, bx:bx + bw], step=2) < 0.05 else None

    try:
        strip = poll(strip_repainted, 10, "the standby strip at the bottom of the %d-wide window" % width)
    finally:
        whole = xs.grab(0, 0, width, height)
        game.save(whole, "window-%dx%d" % (width, height))
    log("the strip repainted along the bottom of the %d x %d window" % (width, height))

    shown = strip.px.astype(numpy.float32)
    luma = shown @ numpy.array([0.2126, 0.7152, 0.0722], dtype=numpy.float32)
    dark = numpy.flatnonzero(luma.mean(axis=0) < BLACK)
    check(len(dark) == 0, "%d columns of the status strip are black, the first at x = %s"
          % (len(dark), dark[:8].tolist()))
    # Beside the first 640 columns: the strip's own console, at natural size.
    beyond = rmse(strip.px[:, 640:], pictures.hud("HUD_Standby.bmp", width)[:, 640:])
    check(beyond < 0.02, "beyond column 640 the window shows something other than the strip's console (%.3f)"
          % beyond)

    # The first 640 columns: the standby strip as laid out, the overlays on it where they belong.
    outside = numpy.ones((HUD[3], 640), dtype=bool)
    for x, y, w, h in OVERLAYS:
        outside[y:y + h, x:x + w] = False
    diff = numpy.abs(shown[:, :640] - picture[:, :640].astype(numpy.float32)).max(axis=2)
    moved = numpy.argwhere(outside & (diff > 24))
    check(len(moved) == 0, "the strip's first 640 columns differ from the picture outside the overlays at %d "
          "pixels, the first at (x, y) = %s" % (len(moved), [(int(x), int(y)) for y, x in moved[:5]]))
    for x, y, w, h in LABELS:
        box = shown[y:y + h, x:x + w]
        ink = int((numpy.abs(box - numpy.array(NUMBER_INK, dtype=numpy.float32)).max(axis=2) < 40).sum())
        check(ink > 10, "no number drawn in the label at (%d, %d) of the strip" % (x, y))
    log("every column of the strip shows the console; the overlays sit on its first 640 columns")

    # The play area: whichever attract picture shows, painted from its sharper copy once the
    # worker has it, with no event needed to bring it.
    blown = {n: blown_up(os.path.join(args.game_dir, n), width, top) for n in ATTRACT}
    small = {n: b[::16, ::16] for n, b in blown.items()}

    def sharp_area():
        area = xs.grab(0, 0, width, top)
        name = min(ATTRACT, key=lambda n: rmse(area.px[::16, ::16], small[n]))
        area.name, area.ratio = name, detail(area.px) / detail(blown[name])
        return area if area.ratio >= SHARPER else None

    try:
        area = poll(sharp_area, 10, "the play area to show its picture's sharper copy", interval=0.2)
    finally:
        last = xs.grab(0, 0, width, top)
        game.save(last, "play-area-%dx%d" % (width, top))
    log("the play area shows %s %.1f times as sharp as its file blown up to %d x %d"
        % (area.name, area.ratio, width, top))

    game.close()


if __name__ == "__main__":
    run_scenario(__doc__, scenario, sound=False, screen=SCREEN,
                 extra_args=lambda p: p.add_argument("--window", type=size_of, default=(3840, 2100),
                                                     help="the window's size, WxH (at most 3840x2160)"))
