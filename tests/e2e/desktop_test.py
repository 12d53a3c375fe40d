#!/usr/bin/env python3
"""The game under a real window manager (openbox, or Xfce's xfwm4 with `--window-manager
xfwm4`), as on a player's desktop: the client area
sits wherever the window manager's frame puts it (read from X); the pointer never leaves the
play area during a game, whatever mouse-like relative motion does (small steps and
2000-pixel jumps towards every edge and corner); switching to another program's window or
minimising the game frees the pointer, and coming back in any way (an absolute move and a click,
the window manager's activation, a relative walk and a click, restoring the window) holds it
again from the next move; closing the window through the
window manager (WM_DELETE) ends the program with status 0 in attract, countdown and play."""

import math
import time

from flight_test import clear_way
from zorvan import (FIRST_PAINT, CLIENT, GAME_OVER, PLAY, Blocked, SAME_PICTURE, Field, Pictures, Pilot, check, log, poll, press_launch,
                    run_scenario, start_game, wait_exit, wait_ship)

# The pointer is held where the 32 × 32 ship stays inside the play area.
LOW_X, LOW_Y, HIGH_X, HIGH_Y = 16, 16, PLAY[2] - 17, PLAY[3] - 17
DIRECTIONS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]


def held(p):
    return LOW_X <= p[0] <= HIGH_X and LOW_Y <= p[1] <= HIGH_Y


def close_through_window_manager(xs, game, when):
    done = xs.wmctrl("-i", "-c", "0x%x" % game.window.id)
    check(done.returncode == 0, "wmctrl could not close the window: " + done.stderr)
    status = wait_exit(game, 10, "closing the window through the window manager " + when)
    check(status == 0, "closed through the window manager %s, the program ended with status %s:\n%s"
          % (when, status, game.stderr_text()))
    game.check_healthy_stderr()
    log("closed through the window manager %s: status 0" % when)


def watch_pointer(xs, seconds, seen):
    """Samples the pointer for a while (a pull-back lands a moment after the move)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        seen.append(xs.pointer())
        time.sleep(0.01)


def scenario(xs, args):
    def playing(game):
        return game.hud_strip(pictures)[0] == "HUD_Playing.bmp"

    pictures = Pictures(args.game_dir, args.data_dir, args.work_dir + "/cache")

    # Attract: the window inside the window manager's frame, closed at once.
    game = start_game(xs, args, "attract", audio="dummy")
    window = game.wait_window()
    log("client area at (%d, %d) under the window manager" % (window.x, window.y))
    check((window.x, window.y) != (0, 0), "the window manager did not frame the window")
    game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    close_through_window_manager(xs, game, "in attract")

    # Countdown.
    game = start_game(xs, args, "countdown", audio="dummy")
    game.wait_window()
    game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    press_launch(game, pictures)
    close_through_window_manager(xs, game, "during the countdown")

    # Play.
    game = start_game(xs, args, "play", audio="dummy")
    game.wait_window()
    game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    press_launch(game, pictures)
    game.wait_picture(pictures, "BG1.jpg", 5)
    time.sleep(0.2)
    field = Field(pictures, "BG1.jpg")
    pilot = Pilot(xs, field)
    start = poll(lambda: (lambda p: p if held(p) else None)(xs.pointer()), 2, "the pointer to be put on the ship")
    log("pointer put at", start)


    def launch_again():
        log("the enemy caught the ship; launching again")
        # Only a game that beats the best score so far ends on the high-score picture.
        game.wait_picture(pictures, ("GameOverHS.jpg", "GameOver.jpg"), 5)
        time.sleep(0.6)  # a second press within half a second would be a double click
        press_launch(game, pictures, wait=False)
        game.wait_picture(pictures, "BG1.jpg", 6)
        field.set_background("BG1.jpg")
        time.sleep(0.2)

    # Every direction: small steps to the edge, then jumps of 2000 pixels from there. A
    # direction tried while the enemy caught the ship is tried again in a new game.
    seen = []
    directions = list(DIRECTIONS)
    replays = 0
    while directions:
        dx, dy = directions[0]
        try:
            clear_way(game, pilot, (dx, dy), tries=30)
        except Blocked as e:
            log("%s; waiting for the enemy to end the game" % e)
            game.wait_picture(pictures, GAME_OVER, 20)
        seen.clear()
        if not playing(game):
            replays += 1
            check(replays <= 5, "the enemy caught the ship %d times; the moves could not be made" % replays)
            launch_again()
            continue
        for i in range(60):
            xs.move_relative(12 * dx, 12 * dy)
            seen.append(xs.pointer())
            if i % 5 == 4:
                time.sleep(0.002)
        watch_pointer(xs, 0.1, seen)
        at_edge = xs.pointer()
        for jump in (DIRECTIONS[(DIRECTIONS.index((dx, dy)) + k) % 8] for k in (0, 2, 3, 4)):
            # Beyond the edge, along it, and back across the play area.
            xs.move_relative(2000 * jump[0], 2000 * jump[1])
            watch_pointer(xs, 0.15, seen)
        if not playing(game):
            replays += 1
            check(replays <= 5, "the enemy caught the ship %d times; the moves could not be made" % replays)
            launch_again()
            continue
        outside = [p for p in seen if not held(p)]
        if outside or not ((dx == 0 or at_edge[0] == (HIGH_X if dx > 0 else LOW_X)) and
                           (dy == 0 or at_edge[1] == (HIGH_Y if dy > 0 else LOW_Y))):
            game.save(game.screen(), "pointer-towards-%d-%d" % (dx, dy))
        check((dx == 0 or at_edge[0] == (HIGH_X if dx > 0 else LOW_X)) and
              (dy == 0 or at_edge[1] == (HIGH_Y if dy > 0 else LOW_Y)),
              "small steps towards (%d, %d) stopped the pointer at %s, not at the edge" % (dx, dy, at_edge))
        check(not outside, "moving towards (%d, %d) the pointer left the play area: %s" % (dx, dy, outside[:5]))
        wait_ship(game, field, what="the ship after the moves towards (%d, %d)" % (dx, dy))
        log("towards (%2d, %2d): stopped at %s, %d pointer places all inside" % (dx, dy, at_edge, len(seen)))
        directions.pop(0)

    close_through_window_manager(xs, game, "in play")

    # The player leaves the game in flight (another program's window takes the focus, or the
    # game window is minimised) and the pointer is free to leave; then comes back in each way
    # a player does, and from the first move in play the pointer is held again: jumps of 120
    # pixels are each pulled back, small steps stop at the edge, jumps of 2000 pixels stay in.
    # Each way is tried in a fresh game, while the enemy is still slow and far off, and every
    # way is tried before judging, so that one run tells which of them hold.
    other = xs.open_window("Another program", 700, 100, 300, 200)

    def activate(wid):
        check(xs.wmctrl("-i", "-a", wid).returncode == 0, "wmctrl could not activate window %s" % wid)

    # The walks pause after every few steps only: on a busy machine each pause is a
    # scheduler's time slice, and the enemy closes in on the parked ship meanwhile.
    def walk_out():
        # The game lets go of the pointer when it hears that it lost the focus, which on a busy
        # machine may come a while after the window manager's switch: walk on for up to 2 s.
        end = time.monotonic() + 2.0
        while True:
            for i in range(70):
                xs.move_relative(0, 12)
                if i % 5 == 4:
                    time.sleep(0.002)
            xs.sync()
            time.sleep(0.05)
            here = xs.pointer()
            if here[1] > CLIENT[3] or time.monotonic() > end:
                return here

    def walk_back():
        for i in range(200):
            if xs.pointer()[1] <= PLAY[3] - 60:
                break
            xs.move_relative(0, -12)
            if i % 5 == 4:
                time.sleep(0.002)

    def come_back(way, game_id, corner_x):
        if way == "absolute":
            xs.move(corner_x, 330)  # straight onto the play area, as a touchpad tap or a tablet does
            time.sleep(0.05)
            xs.click()
        elif way in ("activation", "restore"):
            activate(game_id)  # as alt-tab does; a minimised window is mapped again
            time.sleep(0.3)
            walk_back()
        elif way == "walk":
            walk_back()
            time.sleep(0.05)
            xs.click()

    def held_after_return(corner_x):
        """The pointer's places, timed, through 120-pixel jumps every way, small steps to the
        bottom edge and 2000-pixel jumps; its place at the edge; when the jumps were done."""
        seen = []

        def watch(seconds):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                seen.append((time.monotonic(), xs.pointer()))
                time.sleep(0.01)

        for k in range(8):
            dx, dy = DIRECTIONS[(3 * k) % 8]
            xs.move_relative(120 * dx, 120 * dy)
            watch(0.05)
        jumped = time.monotonic()
        for _ in range(50):
            xs.move_relative(0, 12)
            seen.append((time.monotonic(), xs.pointer()))
            if seen[-1][1][1] == HIGH_Y:
                break
            time.sleep(0.002)
        watch(0.1)
        at_edge = (time.monotonic(), xs.pointer())
        # Towards the edges by the ship's corner: a jump across the field would fly the ship
        # through the enemy on the other side.
        side = -1 if corner_x < PLAY[2] / 2 else 1
        for jump in ((0, 1), (side, 0)):
            xs.move_relative(2000 * jump[0], 2000 * jump[1])
            watch(0.08)
        return seen, at_edge, jumped

    def pilot_of(game):
        return Pilot(xs, Field(pictures, "BG1.jpg"))

    ways = [("absolute", "an absolute move onto the play area and a click"),
            ("activation", "window-manager activation and a walk back"),
            ("walk", "a relative walk back and a click"),
            ("restore", "restoring the minimised window and a walk back")]
    faults = []
    for way, told in ways:
        for attempt in range(6):  # the first game and up to five more
            game = start_game(xs, args, "back-%s-%d" % (way, attempt), audio="dummy")
            game.wait_window()
            game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
            press_launch(game, pictures)
            game.wait_picture(pictures, "BG1.jpg", 6)
            time.sleep(0.2)
            poll(lambda: (lambda p: p if held(p) else None)(xs.pointer()), 2, "the pointer to be put on the ship")
            # The ship waits for the player in a bottom corner, as far from the enemy as the field
            # allows: it lures the enemy down into the corner on the enemy's side, then runs
            # along the bottom to the other one. (The enemy drifts in from above the top edge.)
            pilot = pilot_of(game)
            enemies = poll(lambda: pilot.enemies(pilot.look()), 2, "the enemy to show")
            near_x = 60 if (enemies[0][0] + enemies[0][2]) / 2 < PLAY[2] / 2 else PLAY[2] - 60
            corner_x = PLAY[2] - near_x
            pilot.fly_to(near_x, 360)

            def enemy_close():
                here = xs.pointer()
                return any(math.dist(((b[0] + b[2]) / 2, (b[1] + b[3]) / 2), here) < 150
                           for b in pilot.enemies(pilot.look()))

            poll(enemy_close, 6, "the enemy to come after the ship", interval=0.02)
            pilot.fly_to(corner_x, 360)
            parked = time.monotonic()
            if way == "restore":
                xs.xdotool("windowminimize", game.window.id)
            else:
                activate("0x%x" % other)
            time.sleep(0.25)
            away = time.monotonic()
            free = walk_out()
            come_back(way, "0x%x" % game.window.id, corner_x)
            back = time.monotonic()
            time.sleep(0.2)
            seen, at_edge, jumped = held_after_return(corner_x)
            # The game over frees the pointer: what the pointer did before the film saw the
            # game end counts, and the try stands if the jumps at least were made in play.
            game.film.now()  # judged up to now
            ended = next((shot for shot in game.film.between(parked, time.monotonic())
                          if shot["play"][0] in GAME_OVER and shot["play"][1] < SAME_PICTURE), None)
            in_play = time.monotonic() + 1 if ended is None else ended.t_prev
            seen = [p for t, p in seen if t < in_play]
            at_edge = at_edge[1] if at_edge[0] < in_play else None
            if jumped < in_play:
                if ended is not None:
                    log("the enemy ended the game during the checks after %s; the %d pointer places "
                        "before it count" % (told, len(seen)))
                break
            last = game.film.last_frame_before(ended.t) if ended is not None else None
            if last is not None:
                game.save(last.frame, "caught-%s-%d" % (way, attempt))
            log("the enemy caught the ship while %s was tried; again in a new game (s after parking: away %.2f, "
                "back %.2f, jumps done %.2f, game over %s)" % (told, away - parked, back - parked, jumped - parked,
                                                              "%.2f" % (ended.t - parked) if ended else "not seen"))
            check(attempt < 5, "the enemy caught the ship on every try of %s" % told)
            game.kill()
        outside = [p for p in seen if not held(p)]
        if free[1] <= CLIENT[3]:
            faults.append("with the game %s the pointer stopped at %s; it should be free"
                          % ("minimised" if way == "restore" else "in the background", free))
        elif outside or (at_edge is not None and at_edge[1] != HIGH_Y):
            game.save(game.screen(), "pointer-after-" + way)
            faults.append("back in the game by %s, the pointer %s" % (
                told, "left the play area: %s" % outside[:5] if outside else "stopped at %s, not at the edge" % (at_edge,)))
        else:
            log("back by %s: held (%d pointer places inside, stopped at %s; free at %s while away)"
                % (told, len(seen), at_edge, free))
        close_through_window_manager(xs, game, "in play, back by " + told)
    check(not faults, "; ".join(faults))


if __name__ == "__main__":
    def choose_window_manager(parser):
        parser.add_argument("--window-manager", choices=("openbox", "xfwm4"), default="openbox",
                            help="the window manager the game is played under")

    run_scenario(__doc__, scenario, extra_args=choose_window_manager,
                 window_manager=lambda args: args.window_manager, sound=False)
