#!/usr/bin/env python3
"""Flying the ship with a real pointer: the launch button, the three countdown pictures and
the launch fanfare, background 1 with the pointer put on the ship, the ship following real
pointer moves and turning to their direction, a fast jump pulled back to the ship's corner,
relative (mouse-like) motion kept inside the play area, and the pointer freed while the
window does not have the focus."""

import math
import time

from zorvan import (RATE, start_watched, Blocked, Failure, Field, Pilot, check, check_gap, log, poll, run_scenario, replaying,
                    wait_ship, LAUNCH_BUTTON, SLACK)

# The pointer is kept so that the 32 × 32 ship stays inside the 640 × 400 play area.
LOW, RIGHT, BOTTOM = 16, 640 - 17, 400 - 17


def relative(xs, dx, dy, times):
    """`times` mouse-like relative moves of (dx, dy), as xdotool sends them."""
    chain = []
    for _ in range(times):
        chain += ["mousemove_relative", "--", dx, dy]
    xs.xdotool(*chain)
    xs.sync()


def distance_to_segment(p, a, b):
    (px, py), (ax, ay), (bx, by) = p, a, b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def clear_way(game, pilot, direction, tries=40):
    """Runs from the enemy until it is far from the ship and clear of the straight way from
    the ship in `direction` to the edge of the play area, so that a test move does not fly
    the ship into the enemy."""
    seen = []
    for _ in range(tries):
        pilot.moved = time.monotonic()
        frame = pilot.look()
        here = pilot.ship()
        sx, sy = direction
        goal = (here[0] + sx * 700, here[1] + sy * 700)
        enemies = [((b[0] + b[2]) / 2, (b[1] + b[3]) / 2) for b in pilot.enemies(frame)]
        # An enemy is always in play; none in sight is one still drifting in above the top edge.
        if enemies and all(distance_to_segment(e, here, goal) > 70 and math.dist(e, here) > 180 for e in enemies):
            return here
        seen.append((here, [(round(x), round(y)) for x, y in enemies]))
        if pilot.field.follow_background(frame) is None:
            raise Blocked("the game is over (no battle background shows)")
        pilot.evade(0.3)
    game.save(frame, "way-not-clear")
    log("ship and enemies in the last looks:", seen[-8:])
    raise Blocked("the enemy kept in the way of a move to the %s" % (direction,))


def scenario(xs, args):
    game, pictures, tracks, _ = start_watched(xs, args)
    game.recording.mark()
    time.sleep(1.0)  # a second of the title theme before the launch

    # Launch: the countdown pictures one second apart, then background 1.
    bx, by, bw, bh = LAUNCH_BUTTON
    xs.move(bx + bw // 2, by + bh // 2)
    xs.click()
    clicked = game.clicked = time.monotonic()
    order = ["Viper3.jpg", "Viper2.jpg", "Viper1.jpg", "BG1.jpg"]
    launched = game.wait_shot(game.shown(("BG1.jpg",), 0.05), 6, "the launch (background 1)", since=clicked)
    seen = {}
    for shot in game.film.between(clicked, launched.t):
        name, distance = shot["play"]
        if distance < 0.05 and name in order and name not in seen:
            check(shot["hud"][0] == "HUD_Playing.bmp", "the status strip during the countdown is %s" % shot["hud"][0])
            seen[name] = shot
            log("%s %.3f s after the click (appeared within %.3f s)" % (name, shot.t - clicked, shot.t - shot.t_prev))
    check(list(seen) == order, "the countdown showed %s instead of %s" % (list(seen), order))
    first = seen["Viper3.jpg"]
    check(first.t_prev < clicked + SLACK, "Viper3.jpg showed %.2f s after the click, not at once" % (first.t_prev - clicked))
    for i, name in enumerate(order[1:], 1):
        check_gap(first, seen[name], i, "%s did not show %d s after Viper3.jpg" % (name, i))

    def flight(attempt):
        # The pointer is put at the launch place, near the bottom of the play area.
        start = poll(lambda: (lambda p: p if p[1] < 400 else None)(xs.pointer()), 2, "the pointer to be put on the ship")
        log("pointer put at", start)
        check(10 <= start[0] <= 640 - 31 and 400 - 139 <= start[1] <= 400 - 40,
              "the pointer was put at %s, outside the launch place's range" % (start,))
        field = Field(pictures, "BG1.jpg")
        pilot = Pilot(xs, field)
        if attempt == 1:
            # The first game shows the ship before any move, pointing up: the launch's own
            # pointer move centres it on the place the launch chose.
            wait_ship(game, field, heading=0, what="the ship at the launch, before any move")
            check(xs.pointer() == start, "the pointer moved from %s to %s by itself" % (start, xs.pointer()))
            log("the ship shows at the launch place, pointing up")

        # Real moves steer: a diagonal run up (right or left, whichever has room), then down-right.
        dx = 4 if start[0] < 320 else -4
        relative(xs, dx, -4, 20)
        k, d, left, top = wait_ship(game, field, heading=1 if dx > 0 else 7, what="the ship after a run up")
        check((left + 16, top + 16) == (start[0] + 20 * dx, start[1] - 80),
              "the ship is centred at (%d, %d) after the run, not where the pointer went" % (left + 16, top + 16))
        relative(xs, 4, 4, 20)
        wait_ship(game, field, heading=3, what="the ship after a run down and to the right")
        log("the ship follows the pointer and turns with it")

        # A fast jump off the ship onto bare play area is pulled back to the ship's top-left corner.
        before = xs.pointer()
        jump = 40 if before[0] < 320 else -40
        relative(xs, jump, 0, 1)
        corner = (before[0] - 16, before[1] - 16)
        try:
            poll(lambda: xs.pointer() == corner, 1.0, "the pointer to be pulled back")
            pulled = True
        except Failure:
            pulled = False
        check(pulled, "a jump from %s to %s was not pulled back to the ship's corner %s (the pointer stayed at %s)"
              % (before, (before[0] + jump, before[1]), corner, xs.pointer()))
        k, d, left, top = wait_ship(game, field, what="the ship after the jump")
        check((left, top) == (corner[0] - 16, corner[1] - 16), "the ship is not centred on the pulled-back pointer")
        log("jump from", before, "pulled back to", corner)

        # Relative motion, as a real mouse makes it, stops at the play area's edges.
        edges = [("right", (12, 0), (RIGHT, None)), ("bottom", (0, 12), (None, BOTTOM)), ("left", (-12, 0), (LOW, None)),
                 ("top", (0, -12), (None, LOW)), ("bottom-right corner", (12, 12), (RIGHT, BOTTOM))]
        for name, (sx, sy), (ex, ey) in edges:
            clear_way(game, pilot, (sx // 12, sy // 12))
            relative(xs, sx, sy, 60)
            p = xs.pointer()
            check((ex is None or p[0] == ex) and (ey is None or p[1] == ey),
                  "relative moves towards the %s edge left the pointer at %s" % (name, p))
            wait_ship(game, field, what="the ship at the %s edge" % name)
            log("stopped at the %s edge at %s" % (name, p))

        # One long relative jump across an edge stops there too.
        clear_way(game, pilot, (1, 1))
        before = xs.pointer()
        relative(xs, 300, 300, 1)
        p = xs.pointer()
        check(LOW <= p[0] <= RIGHT and LOW <= p[1] <= BOTTOM,
              "a relative jump of (300, 300) from %s took the pointer out of the play area to %s" % (before, p))

        # Without the focus the pointer is free; with it back, the next move in play confines it again.
        clear_way(game, pilot, (1, 0))
        xs.set_focus(0)
        # SDL takes a focus loss as final only after 200 ms, and the game may be waiting up to
        # 200 ms more before it looks: the pointer is free by half a second after it.
        lost = time.monotonic()
        while True:
            relative(xs, 12, 0, 60)
            p = xs.pointer()
            if p[0] > 640 or time.monotonic() - lost > 1.0:
                break
            time.sleep(0.05)
        check(p[0] > 640, "without the focus the pointer stopped at %s; it should be free to leave" % (p,))
        log("the pointer was free %.2f s after the focus went" % (time.monotonic() - lost))
        xs.set_focus(game.window.id)
        time.sleep(0.2)
        relative(xs, -12, 0, (xs.pointer()[0] - 540) // 12)
        time.sleep(0.15)
        relative(xs, 12, 0, 60)
        p = xs.pointer()
        check(p[0] == RIGHT, "with the focus back the pointer went to %s; it should stop at the edge again" % (p,))
        log("focus loss frees the pointer; focus gain confines it again")

        # On through the hand-over: the game in play until the in-game music has run two seconds.
        pilot.evade(max(0.0, game.clicked + tracks.length_s("LaunchVipers.mp3") + 2.0 - time.monotonic()))
        frame = game.screen()
        strip, _ = game.hud_strip(pictures, frame)
        if strip != "HUD_Playing.bmp":
            game.save(frame, "game-over")
        check(strip == "HUD_Playing.bmp", "the game ended during the flight (the status strip is %s)" % strip)
        return pilot

    pilot = replaying(game, pictures, "the flight's checks and the hand-over", flight)

    # What the player heard: the title theme until the click, then the fanfare running into
    # the in-game music 500 ms before its end. The recorder may write a little behind.
    for _ in range(20):
        game.recording.mark()
        rec = game.recording.data()
        theme = tracks.find("MainTheme.mp3", rec, at_s=0.3)
        # The last game's fanfare: a game the enemy ended early may not have reached its music.
        fanfare = tracks.find_last("LaunchVipers.mp3", rec, at_s=0.5)
        check(theme is not None and fanfare is not None, "title theme (%s) or fanfare (%s) not heard"
              % (theme, fanfare))
        # Just past the half second it overlaps the fanfare, by the earliest of a few short
        # stretches: a gap that a starved sound device let in later must not move the start.
        ingame = None
        for at in (0.6, 0.7, 0.8, 1.0, 1.5):
            ingame = tracks.find("InGame.mp3", rec, at_s=at, length_s=0.02, after_s=fanfare)
            if ingame is not None:
                break
        if ingame is not None or len(rec) / (RATE * 4) > fanfare + tracks.length_s("LaunchVipers.mp3") + 2.0:
            break
        pilot.evade(0.3)
    check(ingame is not None, "the in-game music did not follow the fanfare")
    lead = tracks.length_s("LaunchVipers.mp3") - game.recording.real_time(ingame - fanfare)
    log("theme at %.2f s, fanfare at %.2f s, in-game music at %.2f s of the recording: %.0f ms before the fanfare's "
        "end (recording speed %.3f)" % (theme, fanfare, ingame, lead * 1000, game.recording.speed()))
    check(abs(lead - 0.5) < 0.08, "the in-game music started %.0f ms before the fanfare's end, not 500" % (lead * 1000))
    check(tracks.find("MainTheme.mp3", rec, at_s=fanfare - theme + 0.3, after_s=fanfare) is None,
          "the title theme went on playing after the launch button was pressed")

    game.close()


if __name__ == "__main__":
    run_scenario(__doc__, scenario)
