#!/usr/bin/env python3
"""The window made as big as a 4K screen allows (3840 × 2100): the status strip along the
bottom shows the console in every column, the standby strip's own 640 columns at the left with
the numbers, mine socket and launch button on it, and the console running on beside them to
the window's right edge, nothing black."""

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

    game.close()


if __name__ == "__main__":
    run_scenario(__doc__, scenario, sound=False, screen=SCREEN,
                 extra_args=lambda p: p.add_argument("--window", type=size_of, default=(3840, 2100),
                                                     help="the window's size, WxH (at most 3840x2160)"))
