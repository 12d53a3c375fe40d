#!/usr/bin/env python3
"""How the program ends when it is told to from outside, under a window manager: SIGTERM,
SIGINT and SIGHUP (a closing terminal or session) end it with status 0 in attract, countdown
and play, and while a message box is up (the box closes with it); after kill -9 no message box outlives it; the game window
destroyed by another client (`xdotool windowclose`) ends it like a close, with status 0; closing the game window
through the window manager or destroying it while a message box is over it ends it too, the box with it."""

import os
import signal

from zorvan import (FIRST_PAINT, Pictures, check, log, poll, press_launch, run_scenario, start_game, wait_exit)


def without_title(run_dir):
    # The title picture fails at start-up: a message box comes up and the game goes on.
    os.remove(os.path.join(run_dir, "ZorvanAttack.bmp"))


def without_countdown(run_dir):
    # The countdown's first picture fails at the launch: a box comes up over the game window.
    open(os.path.join(run_dir, "Viper3.jpg"), "wb").close()


def children(pid):
    """Process ids whose parent is `pid` (the message box's process, while one is up)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid and fields[0] != "Z":
                found.append(int(entry))
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def expect_clean_end(game, what):
    status = wait_exit(game, 10, what)
    check(status == 0, "after %s the program ended with status %s:\n%s" % (what, status, game.stderr_text()))
    game.check_healthy_stderr()
    log("%s: status 0" % what)


def expect_box_gone(xs, box, boxes):
    poll(lambda: not any(alive(p) for p in boxes), 3, "the message box's process to end")
    poll(lambda: not any(w.id == box.id for w in xs.windows()), 3, "the message box to close")


def scenario(xs, args):
    pictures = Pictures(args.game_dir, args.data_dir, args.work_dir + "/cache")

    def started(name, state, **kw):
        game = start_game(xs, args, name, audio="dummy", **kw)
        if state == "box":
            # The box comes up while the window is being built, before the window shows.
            box = poll(lambda: game.exited_early() or game.message_box(), 10, "the message box")
            check(box is not True, "the program ended instead of showing its box: " + game.ended_text())
            return game, box
        game.wait_window()
        game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
        if state == "box over the window":
            press_launch(game, pictures, wait=False)
            box = poll(lambda: game.exited_early() or game.message_box(), 5, "the message box at the launch")
            check(box is not True, "the program ended instead of showing its box: " + game.ended_text())
            return game, box
        if state in ("countdown", "play"):
            press_launch(game, pictures)
        if state == "play":
            game.wait_picture(pictures, "BG1.jpg", 5)
        return game, None

    # Termination signals, in every state.
    for sig, state in ((signal.SIGTERM, "attract"), (signal.SIGTERM, "countdown"), (signal.SIGTERM, "play"),
                       (signal.SIGINT, "play"), (signal.SIGHUP, "play"), (signal.SIGTERM, "box"),
                       (signal.SIGINT, "box"), (signal.SIGHUP, "box")):
        game, box = started("%s-%s" % (sig.name, state), state, prepare=without_title if state == "box" else None)
        boxes = children(game.proc.pid) if box else []
        if box:
            check(boxes, "no process of the message box found")
        game.proc.send_signal(sig)
        expect_clean_end(game, "%s %s" % (sig.name, "with a message box up" if box else "in " + state))
        if box:
            expect_box_gone(xs, box, boxes)

    # kill -9 with a message box up: the box goes with the program.
    game, box = started("kill-box", "box", prepare=without_title)
    boxes = children(game.proc.pid)
    game.proc.kill()
    game.proc.wait(5)
    poll(lambda: not any(alive(p) for p in boxes), 3, "the message box's process to end after kill -9")
    poll(lambda: not any(w.id == box.id for w in xs.windows()), 3, "the message box to close after kill -9")
    log("kill -9 with a message box up: the box went with the program")

    # The window destroyed by another client, in attract and in play.
    for state in ("attract", "play"):
        game, _ = started("destroyed-" + state, state)
        xs.xdotool("windowclose", game.window.id)
        expect_clean_end(game, "the window destroyed from outside in " + state)

    # The game window closed through the window manager (its WM_DELETE) or destroyed by another
    # client while a box is over it: the box goes and the program ends, as without the box.
    for how, close in (("closed through the window manager", lambda w: xs.wmctrl("-i", "-c", hex(w.id))),
                       ("destroyed from outside", lambda w: xs.xdotool("windowclose", w.id))):
        game, box = started("box-" + how.split()[0], "box over the window", prepare=without_countdown)
        boxes = children(game.proc.pid)
        check(boxes, "no process of the message box found")
        close(game.window)
        expect_clean_end(game, "the window %s with a message box up" % how)
        expect_box_gone(xs, box, boxes)


if __name__ == "__main__":
    run_scenario(__doc__, scenario, window_manager=True, sound=False)
