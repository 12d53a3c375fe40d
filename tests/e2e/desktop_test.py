#!/usr/bin/env python3
"""The game under a real window manager (openbox), as on a player's desktop: the client area
sits wherever the window manager's frame puts it (read from X); the pointer never leaves the
play area during a game, whatever mouse-like relative motion does (small steps and
2000-pixel jumps towards every edge and corner); switching to another program's window frees
the pointer and coming back holds it again at the next move; closing the window through the
window manager (WM_DELETE) ends the program with status 0 in attract, countdown and play."""

import time

from flight_test import clear_way
from zorvan import (Field, Pictures, Pilot, check, log, poll, press_launch, run_scenario, start_game, wait_exit,
                    wait_ship, PLAY)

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
    pictures = Pictures(args.game_dir, args.data_dir, args.work_dir + "/cache")

    # Attract: the window inside the window manager's frame, closed at once.
    game = start_game(xs, args, "attract", audio="dummy")
    window = game.wait_window()
    log("client area at (%d, %d) under the window manager" % (window.x, window.y))
    check((window.x, window.y) != (0, 0), "the window manager did not frame the window")
    game.wait_picture(pictures, "ZorvanAttack.bmp", 5)
    close_through_window_manager(xs, game, "in attract")

    # Countdown.
    game = start_game(xs, args, "countdown", audio="dummy")
    game.wait_window()
    game.wait_picture(pictures, "ZorvanAttack.bmp", 5)
    press_launch(game, pictures)
    close_through_window_manager(xs, game, "during the countdown")

    # Play.
    game = start_game(xs, args, "play", audio="dummy")
    game.wait_window()
    game.wait_picture(pictures, "ZorvanAttack.bmp", 5)
    press_launch(game, pictures)
    game.wait_picture(pictures, "BG1.jpg", 5)
    time.sleep(0.2)
    field = Field(pictures, "BG1.jpg")
    pilot = Pilot(xs, field)
    start = poll(lambda: (lambda p: p if held(p) else None)(xs.pointer()), 2, "the pointer to be put on the ship")
    log("pointer put at", start)

    def playing():
        return game.hud_strip(pictures)[0] == "HUD_Playing.bmp"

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
        clear_way(pilot, (dx, dy), tries=30)
        seen.clear()
        for _ in range(60):
            xs.move_relative(12 * dx, 12 * dy)
            seen.append(xs.pointer())
            time.sleep(0.002)
        watch_pointer(xs, 0.1, seen)
        at_edge = xs.pointer()
        for jump in (DIRECTIONS[(DIRECTIONS.index((dx, dy)) + k) % 8] for k in (0, 2, 3, 4)):
            # Beyond the edge, along it, and back across the play area.
            xs.move_relative(2000 * jump[0], 2000 * jump[1])
            watch_pointer(xs, 0.15, seen)
        if not playing():
            replays += 1
            check(replays <= 3, "the enemy caught the ship %d times; the moves could not be made" % replays)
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

    # Another program's window takes the focus: the pointer is free to leave. Back in the
    # game, the next move in play holds it again. Tried again in a new game if the enemy
    # catches the ship meanwhile.
    other = xs.open_window("Another program", 700, 100, 300, 200)
    for attempt in range(3):
        clear_way(pilot, (1, 0), tries=30)
        check(xs.wmctrl("-i", "-a", "0x%x" % other).returncode == 0, "wmctrl could not activate another window")
        time.sleep(0.3)
        for _ in range(70):
            xs.move_relative(12, 0)
        xs.sync()
        time.sleep(0.05)
        free = xs.pointer()
        check(xs.wmctrl("-i", "-a", "0x%x" % game.window.id).returncode == 0, "wmctrl could not activate the game")
        time.sleep(0.3)
        while xs.pointer()[0] > PLAY[2] - 100:
            xs.move_relative(-12, 0)
            time.sleep(0.002)
        time.sleep(0.1)
        for _ in range(70):
            xs.move_relative(12, 0)
            time.sleep(0.002)
        time.sleep(0.05)
        again = xs.pointer()
        if playing():
            break
        launch_again()
    check(free[0] > PLAY[2], "with another window active the pointer stopped at %s; it should be free" % (free,))
    log("another window active: the pointer went free to", free)
    check(again[0] == HIGH_X, "with the game active again the pointer went to %s; it should stop at the edge"
          % (again,))
    log("game active again: the pointer is held, stopped at", again)

    close_through_window_manager(xs, game, "in play")


if __name__ == "__main__":
    run_scenario(__doc__, scenario, window_manager=True, sound=False)
