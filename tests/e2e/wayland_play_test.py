#!/usr/bin/env python3
"""A game on a Wayland desktop (sway, GNOME's mutter with --compositor mutter or KDE's KWin
with --compositor kwin; headless), with the window shown natively
(--backend wayland) or through Xwayland (--backend x11); on sway also on a high-density output
(--scale 2), where the title, the status strip and the ship in flight must show the art drawn at
that scale, device pixel for device pixel, and not the small pictures enlarged: the title and the briefing, a click
on the launch button and the countdown, the pointer put on the ship at launch, steering, the
pull-back of a pointer that jumps off the ship, the pointer held in the play area during the
game and free to reach the launch button after it. Natively it also checks that a desktop
where the game cannot draw through Wayland shows it through Xwayland instead.

Every move is relative, as a mouse makes it, so each check shows where the system pointer
really is: the compositor's pointer, not only what the game was told. The desktop's pointer
is drawn into the screenshots: the checks read where the player sees it, and find the ship by
the patch under it that differs from the background."""

import math
import os
import re
import subprocess
import sys
import time

import numpy

import gnome_session
import kde_session
from wayland_session import WaylandSession, missing_tools
from zorvan import (FIRST_PAINT, HUD_BUTTON_PANEL, SAME_PICTURE, SKIP, SHIP_FITS, Failure, Field, Game, Pictures,
                    arguments, check, log, poll, rmse, run_in_session, LAUNCH_BUTTON, PLAY)

TITLE = "Zorvan Attack"
# The confinement keeps the pointer, and the ship's centre, within these (second corner inclusive).
LOW, RIGHT, BOTTOM = 16, 640 - 17, 400 - 17


class WaylandGame(Game):
    """The game runner of the X scenarios, on the Wayland desktop with the chosen backend."""

    def __init__(self, session, args, run_dir, backend, extra_env=None):
        # No cursor theme, as on a bare desktop: the game shows its pointer all the same.
        env = {"SDL_VIDEODRIVER": backend, "XCURSOR_PATH": os.path.join(args.work_dir, "no-cursor-theme")}
        env.update(extra_env or {})
        super().__init__(session, args, run_dir, audio="dummy", extra_env=env)

    def wait_window(self, timeout=15):
        self.window = poll(lambda: self.exited_early() or self.find_window(), timeout, "the game window to show")
        check(self.window is not True, "the program ended before its window showed: " + self.ended_text())
        if hasattr(self.xs, "origin"):
            # GNOME and KDE place a new window as they see fit: count from its corner.
            time.sleep(0.3)
            self.window = poll(self.find_window, 5, "the game window to stay")
            self.xs.origin = (self.window.x, self.window.y)
            log("the window's corner at (%d, %d) on the monitor" % self.xs.origin)
        else:
            check((self.window.x, self.window.y) == (0, 0), "the window is at (%d, %d)" % (self.window.x, self.window.y))
        return self.window


# Four white pixels in a row (every channel above 180), as on the crosshair's white edges.
_WHITE_RUN = re.compile(rb"(?:[\xb5-\xff]{3}){4}")


def pointer_seen(frame):
    """Where the desktop draws the pointer in a screenshot: the centre of the crosshair (a
    black cross some 13 pixels wide, edged in white), or None."""
    w, rgb = frame.w, frame.rgb

    def level(x, y):
        if not (0 <= x < frame.w and 0 <= y < frame.h):
            return None
        i = (y * w + x) * 3
        lo, hi = min(rgb[i:i + 3]), max(rgb[i:i + 3])
        return "dark" if hi < 70 else ("white" if lo > 180 else None)

    def arm(x, y, dx, dy):
        return all(level(x + k * dx, y + k * dy) == "dark" for k in range(-5, 6)) and \
            all(level(x + k * dx + dy, y + k * dy + dx) == "white" and level(x + k * dx - dy, y + k * dy - dx) == "white"
                for k in (-4, -3, -2, 2, 3, 4))

    tried = set()
    pos = 0
    while True:
        found = _WHITE_RUN.search(rgb, pos)
        if found is None:
            return None
        start = found.start()
        pos = start + 1
        if start % 3:
            continue
        y, x0 = divmod(start // 3, w)
        # The run is the edge above or below a horizontal arm; the centre is 2 to 6 pixels on.
        for cy in (y - 1, y + 1):
            for cx in range(x0 - 6, x0 + 10):
                if (cx, cy) in tried:
                    continue
                tried.add((cx, cy))
                if level(cx, cy) == "dark" and arm(cx, cy, 1, 0) and arm(cx, cy, 0, 1):
                    return frame.x + cx, frame.y + cy
        pos = start + 12


def shown_pointer(session, frame):
    """Where the player sees the pointer within a frame: drawn in the screenshot, or where the
    compositor has it when its screenshots leave the pointer out (KWin)."""
    if not hasattr(session, "pointer"):
        return pointer_seen(frame)
    p = session.pointer()
    if p is None or not (frame.x <= p[0] < frame.x + frame.w and frame.y <= p[1] < frame.y + frame.h):
        return None
    return p


def ship_under(field, frame, p):
    """Whether a sprite lies round the pointer, as the 32 × 32 ship centred on it does: enough
    of the pixels near it, off the pointer's own cross, differ from the background."""
    differing = 0
    for dy in range(-12, 13, 2):
        for dx in range(-12, 13, 2):
            if abs(dx) <= 8 and abs(dy) <= 8 and (abs(dx) <= 2 or abs(dy) <= 2):
                continue  # the crosshair
            x, y = p[0] + dx, p[1] + dy
            if not (frame.x <= x < frame.x + frame.w and frame.y <= y < frame.y + frame.h):
                continue
            shown = frame.px[y - frame.y, x - frame.x].astype(int)
            differing += int(abs(shown - field.bg[y, x]).sum()) > 90
    return differing >= 12


def ship_at(field, frame, centre):
    """The ship's centre if the ship is drawn centred within a pixel of `centre`, else None."""
    cx, cy = int(round(centre[0])), int(round(centre[1]))
    for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, -1), (1, -1), (-1, 1)):
        left, top = cx + dx - 16, cy + dy - 16
        if left < frame.x or top < frame.y or left + 32 > frame.x + frame.w or top + 32 > frame.y + frame.h:
            continue
        k, d = field.sprite_match(frame, "ViperImages", (32, 32), left, top)
        if k is not None and d < SHIP_FITS:
            return cx + dx, cy + dy
    return None


def around(point, radius=40):
    """The part of the play area within `radius` of a point, as (x, y, w, h)."""
    x0, y0 = max(0, int(point[0]) - radius), max(0, int(point[1]) - radius)
    x1, y1 = min(PLAY[2], int(point[0]) + radius + 1), min(PLAY[3], int(point[1]) + radius + 1)
    return x0, y0, x1 - x0, y1 - y0


def expect_pointer(session, field, expected, what, timeout=1.0, ship=True):
    """Waits until the desktop shows the pointer at `expected` (to a pixel) and, during a
    game, the ship around it."""
    last = {}

    def seen():
        frame = session.grab(*around(expected))
        p = shown_pointer(session, frame)
        last["p"], last["frame"] = p, frame
        if p is None or math.dist(p, expected) > 1.5:
            return None
        if ship and not ship_under(field, frame, p):
            return None
        return p

    def seen_or_ship():
        # Through Xwayland the pointer is hidden during a game: the ship centred on it shows it.
        p = seen()
        if p is None and ship and last.get("p") is None:
            found = ship_at(field, last["frame"], expected)
            if found is not None:
                last["ship"] = True
            return found
        return p

    try:
        p = poll(seen_or_ship, timeout, what, interval=0.02)
    except Failure:
        session.grab(0, 0, 640, 460).save_png(os.path.join(field.pictures.cache_dir, "..", "failed.png"))
        where = "nowhere on the play area" if last.get("p") is None else "at (%d, %d)" % last["p"]
        raise Failure("%s: the pointer is %s, not at (%d, %d)%s"
                      % (what, where, expected[0], expected[1], " with the ship under it" if ship else ""))
    log("%s: %s at (%d, %d)" % (what, "ship" if last.get("ship") else "pointer", p[0], p[1]))
    return p


def wait_launched(game, pictures):
    """Waits until the play area shows the first battle background (a cheap look, as the
    enemy is on its way)."""
    background = pictures.play("BG1.jpg")
    poll(lambda: rmse(game.play_area(), background, step=13) < SAME_PICTURE, 5.0, "the launch (background 1)",
         interval=0.02)


def x_pointer(session):
    """Where the X server (Xwayland) has its pointer: where the game is told the pointer is.
    Only a hint of where to look for the ship; the ship's picture there is the check."""
    done = subprocess.run(["xdotool", "getmouselocation"], env=session.env(), capture_output=True, text=True,
                          timeout=10)
    fields = dict(part.split(":", 1) for part in done.stdout.split() if ":" in part)
    origin = getattr(session, "origin", (0, 0))
    return int(fields["x"]) - origin[0], int(fields["y"]) - origin[1]


def hidden_ship(session, field, what):
    """Through Xwayland, with the desktop's pointer hidden: the ship drawn centred on the X
    pointer, as a player sees it."""

    def seen():
        p = x_pointer(session)
        if not (16 <= p[0] < PLAY[2] - 16 and 16 <= p[1] < PLAY[3] - 16):
            return None
        return ship_at(field, session.grab(*around(p)), p)

    return poll_or_show(session, field, seen, 2.0, what)


def poll_or_show(session, field, predicate, timeout, what):
    """poll(), keeping a screenshot of the window when it fails."""
    try:
        return poll(predicate, timeout, what, interval=0.02)
    except Failure:
        session.grab(0, 0, 640, 460).save_png(os.path.join(field.pictures.cache_dir, "..", "failed.png"))
        raise


def wait_countdown(game, pictures, what):
    """Waits for a countdown picture (the first may be gone by the time a busy machine looks)."""
    countdown = [(name, pictures.play(name)) for name in ("Viper3.jpg", "Viper2.jpg", "Viper1.jpg")]

    def seen():
        shown = game.play_area()
        return next((name for name, picture in countdown if rmse(shown, picture, step=13) < SAME_PICTURE), None)

    name = poll(seen, 3.5, what, interval=0.02)
    log("%s: %s on screen" % (what, name))


def steps(session, dx, dy, step=10):
    """Mouse-like moves of at most `step` pixels on each axis, each one staying on the ship."""
    n = max(1, math.ceil(max(abs(dx), abs(dy)) / step))
    done_x = done_y = 0
    for i in range(1, n + 1):
        x, y = round(dx * i / n), round(dy * i / n)
        session.move_relative(x - done_x, y - done_y)
        done_x, done_y = x, y
        time.sleep(0.004)


def scale_of(session):
    """The desktop's scale: sway's session may be high-density; GNOME's and KDE's are not."""
    return getattr(session, "scale", 1)


def decoded(path, frame_w=None, frame_h=None):
    """A picture file as an RGB array (or, with a frame size, the frames of a strip: frames ×
    h × w × 3)."""
    done = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True)
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, check=True, text=True)
    w, h = (int(v) for v in size.stdout.split())
    whole = numpy.frombuffer(done.stdout, dtype=numpy.uint8).reshape(h, w, 3)
    if frame_w is None:
        return whole
    return numpy.stack([whole[:, k * frame_w:(k + 1) * frame_w] for k in range(w // frame_w)])


def doubled(picture, s):
    """A small picture enlarged s times, each pixel a block: what a window that is not drawn at
    device resolution shows on a high-density output."""
    return numpy.repeat(numpy.repeat(picture, s, axis=0), s, axis=1)


def dense_versus_doubled(shown, dense, small, s, mask=None):
    """RMSE (0 … 1) of device pixels against the art drawn at scale s and against the small art
    enlarged, over the pixels `mask` keeps (all without one)."""
    big = doubled(small, s)
    keep = numpy.ones(shown.shape[:2], bool) if mask is None else mask
    def distance(art):
        d = shown[keep].astype(numpy.float32) - art[keep]
        return float(numpy.sqrt(numpy.mean(d * d))) / 255.0
    return distance(dense), distance(big)


def sharp_title(session, args):
    """On a high-density output the title and the status strip show their art drawn at its scale."""
    s = scale_of(session)
    title = decoded(os.path.join(args.game_dir, "ZorvanAttack@%dx.bmp" % s))
    small_title = decoded(os.path.join(args.game_dir, "ZorvanAttack.bmp"))
    # The button panel, away from the numbers painted over the strip.
    px, py, pw, ph = HUD_BUTTON_PANEL
    strip = decoded(os.path.join(args.game_dir, "HUD_Standby@%dx.bmp" % s))[0:ph * s, px * s:(px + pw) * s]
    small_strip = decoded(os.path.join(args.game_dir, "HUD_Standby.bmp"))[0:ph, px:px + pw]
    seen = {}

    def sharp():
        # The sharper title is decoded behind the window: at first the small one is stretched.
        seen["title"] = dense_versus_doubled(session.grab_device(0, 0, PLAY[2], PLAY[3]).px, title, small_title, s)
        seen["strip"] = dense_versus_doubled(session.grab_device(px, py, pw, ph).px, strip, small_strip, s)
        return all(dense < SAME_PICTURE and dense < 0.75 * big for dense, big in seen.values())

    try:
        poll(sharp, 10, "the title drawn at scale %d" % s, interval=0.2)
    except Failure:
        raise Failure("at scale %d the (title, status strip) are (from their art at that scale, from the small art "
                      "enlarged): %s" % (s, seen))
    log("at scale %d the title is %.3f from its art at that scale and %.3f from the small one enlarged; the status "
        "strip %.3f and %.3f" % ((s,) + seen["title"] + seen["strip"]))


def sharp_ship(session, args, pointer):
    """On a high-density output the ship in flight shows its frame drawn at that scale: of the
    eight frames of the strip at scale s and of the small strip enlarged, one of the first is the
    closest to what shows around the pointer (the pointer itself left out)."""
    s = scale_of(session)
    dense = decoded(os.path.join(args.game_dir, "ViperImages@%dx.bmp" % s), 32 * s, 32 * s)
    small = decoded(os.path.join(args.data_dir, "ViperImages.bmp"), 32, 32)
    best = None
    for dx in (-1, 0, 1):  # the crosshair's centre is found to a pixel
        for dy in (-1, 0, 1):
            left, top = pointer[0] - 16 + dx, pointer[1] - 16 + dy
            shown = session.grab_device(left, top, 32, 32).px
            for k in range(len(dense)):
                keep = dense[k].max(axis=2) > 0  # black is left unpainted: the background shows there
                keep[(16 - 9) * s:(16 + 9) * s, (16 - 9) * s:(16 + 9) * s] = False  # the pointer
                d_dense, d_big = dense_versus_doubled(shown, dense[k], small[k], s, keep)
                if best is None or d_dense < best[0]:
                    best = (d_dense, d_big, k)
    d_dense, d_big, k = best
    check(d_dense < 0.08 and d_dense < 0.75 * d_big,
          "the ship at scale %d is %.3f from its frame %d drawn at that scale and %.3f from the small one enlarged"
          % (s, d_dense, k, d_big))
    log("at scale %d the ship shows frame %d, %.3f from its art at that scale and %.3f from the small one enlarged"
        % (s, k, d_dense, d_big))


def drawing_falls_back(session, args):
    """With no way to draw through Wayland (no EGL driver found), the game shows its window
    through Xwayland and says so in one line on stderr."""
    game = WaylandGame(session, args, os.path.join(args.work_dir, "fallback"), "wayland",
                       extra_env={"__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent.json"})
    try:
        game.wait_window()
        shell = session.window_shell(game.window.id)
        check(shell == "xwayland", "without EGL the window is shown by %s, not through Xwayland" % shell)
        lines = [line for line in game.stderr_text().splitlines() if "Xwayland" in line]
        check(len(lines) == 1, "stderr should say once that the window went to Xwayland:\n" + game.stderr_text())
        log("fallback:", lines[0])
        game.close()
    finally:
        game.kill()


def scenario(session, args):
    pictures = Pictures(args.game_dir, args.data_dir, os.path.join(args.work_dir, "cache"), scale_of(session))
    if args.backend == "wayland" and scale_of(session) == 1:
        drawing_falls_back(session, args)

    game = WaylandGame(session, args, os.path.join(args.work_dir, "run"), args.backend)
    try:
        play(session, args, pictures, game)
    finally:
        game.kill()


def play(session, args, pictures, game):
    game.wait_window()
    shell = session.window_shell(game.window.id)
    check(shell == ("xdg_shell" if args.backend == "wayland" else "xwayland"),
          "with SDL_VIDEODRIVER=%s the window is shown by %s" % (args.backend, shell))
    game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    strip, _ = game.hud_strip(pictures)
    check(strip == "HUD_Standby.bmp", "the title shows the status strip %s" % strip)
    if scale_of(session) > 1:
        sharp_title(session, args)
    game.wait_picture(pictures, "Mission.Bmp", 12)
    log("title and briefing on screen")

    # The hand rests on the launch button and clicks.
    bx, by, bw, bh = LAUNCH_BUTTON
    session.place(bx + bw // 2, by + bh // 2)
    time.sleep(0.1)
    session.click()
    wait_countdown(game, pictures, "the countdown after a click on LAUNCH")
    field = Field(pictures, "BG1.jpg")

    # The enemy flies in from the top at once and a busy machine makes the checks slow: each
    # game carries a part of them, and a game the enemy ends too soon is played again.
    parts = [launch_and_pull_back, held_in_play_area]
    if args.backend == "wayland" and scale_of(session) > 1:
        parts.insert(1, sharp_ship_in_flight)
    for part in parts:
        for attempt in range(4):
            try:
                part(session, args, game, pictures, field, first=attempt == 0 and part is launch_and_pull_back)
                done = True
            except Failure:
                name, distance, _ = game.play_picture(pictures)
                if name not in ("GameOver.jpg", "GameOverHS.jpg") or distance > 0.06:
                    raise
                log("the enemy ended the game before the checks were done; another game")
                done = False
            poll(lambda: game.play_picture(pictures)[0] in ("GameOver.jpg", "GameOverHS.jpg"), 30, "the game to end")
            strip, _ = game.hud_strip(pictures)
            check(strip == "HUD_Standby.bmp", "after the game the status strip is %s" % strip)
            relaunch(session, game, pictures)
            if done:
                break
        else:
            raise Failure("the enemy ended four games in a row before the checks were done")
    game.close()


def relaunch(session, game, pictures):
    """After a game: the first move frees the pointer, which shows where the game had it, and
    the pointer reaches the launch button on the status strip to start the next game."""
    session.move_relative(0, 4)
    hand = {"dy": 1}

    def shown():
        here = shown_pointer(session, session.grab(0, 0, 640, 460))
        if here is None:
            # The hand moves on, a pixel down and back: a compositor may leave a pointer
            # Xwayland shows again unseen until its next move.
            hand["dy"] = -hand["dy"]
            session.move_relative(0, hand["dy"])
        return here

    here = poll(shown, 3.0, "the pointer shown after the game")
    log("after the game the pointer shows at (%d, %d)" % here)
    bx, by, bw, bh = LAUNCH_BUTTON
    steps(session, bx + bw // 2 - here[0], by + bh // 2 - here[1])
    # Through Xwayland KWin shows the freed pointer where the launch left it, on the button,
    # and the X server learns that only from the next move: the hand arrives with a move.
    session.move_relative(2, 0)
    session.move_relative(-2, 0)
    time.sleep(0.05)
    session.click()
    wait_countdown(game, pictures, "the countdown after the pointer left the play area for LAUNCH")


def launch_and_pull_back(session, args, game, pictures, field, first):
    """The pointer put on the ship at launch, steering, and the pull-back of a jump."""

    def launch_place():
        return shown_pointer(session, session.grab(0, 250, PLAY[2], 125))

    if args.backend == "wayland":
        start = poll_or_show(session, field, launch_place, 5.0, "the pointer put on the play area at launch")
        # (The first game's ship shows no picture until the pointer has moved off the launch place.)
        expect_pointer(session, field, start, "the pointer put on the ship at launch", ship=not first)
        session.move_relative(6, 6)
        here = expect_pointer(session, field, (start[0] + 6, start[1] + 6), "steering: a small move")
    else:
        # Through Xwayland the pointer is hidden from the launch on, and the first game's ship
        # shows only once moved: after a small move the ship must be in the lower part of the
        # play area, where the launch put the pointer (it rested on the status strip).
        wait_launched(game, pictures)
        session.move_relative(6, 6)
        here = hidden_ship(session, field, "the ship under the pointer after a small move")
        check(here[1] > 250, "after launch and a small move the ship is at (%d, %d), not in the lower part" % here)
        log("steering: a small move after launch: ship at (%d, %d)" % here)
    if here[0] < 32:  # keep the ship's corner, where the pull-back goes, inside the play area
        steps(session, 30, 0)
        here = expect_pointer(session, field, (here[0] + 30, here[1]), "steering right")

    # One move of 40 pixels leaves the ship: the pointer is pulled back to the ship's corner,
    # 16 up and left of its centre.
    jump = 40 if here[0] < 500 else -40
    session.move_relative(jump, 0)
    here = expect_pointer(session, field, (here[0] - 16, here[1] - 16), "the pull-back of a %d-pixel jump" % jump)



def sharp_ship_in_flight(session, args, game, pictures, field, first):
    """The ship in flight drawn at the output's scale (natively at a scale above 1): a game of
    its own, as judging it in device pixels is slow on a busy machine."""
    start = poll_or_show(session, field, lambda: shown_pointer(session, session.grab(0, 250, PLAY[2], 125)), 5.0,
                         "the pointer put on the play area at launch")
    expect_pointer(session, field, start, "the pointer put on the ship at launch", ship=not first)
    session.move_relative(6, 6)
    here = expect_pointer(session, field, (start[0] + 6, start[1] + 6), "steering: a small move")
    sharp_ship(session, args, here)


def held_in_play_area(session, args, game, pictures, field, first):
    """The pointer held in the play area during a game."""
    wait_launched(game, pictures)
    session.move_relative(6, 6)
    if args.backend == "wayland":
        here = poll_or_show(session, field, lambda: shown_pointer(session, session.grab(0, 250, PLAY[2], 130)), 2.0,
                            "the pointer after launch and a small move")
    else:
        here = hidden_ship(session, field, "the ship under the pointer after launch and a small move")
    # Held in the play area: far down stops at the bottom edge of the confinement, and from
    # there the pointer comes straight back up. KWin refuses a whole move that would leave the
    # confinement, so the last pixels are eased down one at a time, as a slow hand does.
    steps(session, 0, 300)
    steps(session, 0, 12, step=1)
    low = expect_pointer(session, field, (here[0], BOTTOM), "pushing the pointer 300 pixels down")
    steps(session, 0, -30)
    here = expect_pointer(session, field, (low[0], BOTTOM - 30), "coming back up from the bottom edge")
    log("the pointer was held in the play area")



def main():
    parser = arguments(__doc__.splitlines()[0])
    parser.add_argument("--backend", choices=("wayland", "x11"), required=True)
    parser.add_argument("--compositor", choices=("sway", "mutter", "kwin"), default="sway")
    parser.add_argument("--hand", help="the mouse: wayland_pointer_hand (sway) or kwin_pointer_hand (KWin)")
    parser.add_argument("--scale", type=int, choices=(1, 2, 3), default=1,
                        help="the output's scale (sway): 2 or 3 for a high-density desktop")
    args = parser.parse_args()
    lacking = {"sway": missing_tools, "mutter": gnome_session.missing_tools,
               "kwin": kde_session.missing_tools}[args.compositor]()
    if lacking:
        print("SKIPPED: the Wayland scenarios need %s and its tools: %s" % (args.compositor, lacking), flush=True)
        sys.exit(SKIP)

    def open_session():
        if args.compositor == "sway":
            session = WaylandSession(args.work_dir, args.hand, scale=args.scale)
        elif args.compositor == "mutter":
            session = gnome_session.GnomeSession(args.work_dir)
        else:
            session = kde_session.KdeSession(args.work_dir, args.hand)
        log(args.compositor, "on", session.wayland_display, "with Xwayland on", session.x_display)
        return session

    run_in_session(args, open_session, scenario, lambda session: session.close(), "screenshots, logs")

if __name__ == "__main__":
    main()
