#!/usr/bin/env python3
"""The game's sound on PipeWire, the sound server most desktops run now (with WirePlumber and
pipewire-pulse, on a null sink recorded with parec): through SDL's pulseaudio driver, which
SDL picks first on such a desktop, the title theme's first pass plays whole and its repeat
comes on time; through the pulseaudio driver and through SDL's own pipewire driver the title
theme plays from the first second, unbroken; the sound server stopped during the countdown
or in play leaves the game going on silently (the countdown runs on into the launch, the
ship follows the pointer); SIGTERM then ends the program with status 0.

The theme's repeat comes after the whole track, close to a minute in: the other two games
play meanwhile on an X server of their own."""

import os
import signal
import sys
import time

import soundserver
from attract_test import hear_title_opening
from music_timing_test import check_first_repeat, hear_title_theme
from xsession import XSession
from zorvan import (close_session, FIRST_PAINT, SAME_PICTURE, SKIP, Field, Pictures, Pilot, Tracks, check, check_gap, ended_by_enemy, log, poll, press_launch,
                    run_scenario, start_game, wait_exit, wait_ship, RATE)


def ends_cleanly_on_sigterm(game, what):
    game.proc.send_signal(signal.SIGTERM)
    status = wait_exit(game, 10, "SIGTERM " + what)
    check(status == 0, "after SIGTERM %s the program ended with status %s:\n%s" % (what, status, game.stderr_text()))
    game.check_healthy_stderr()
    log("SIGTERM %s: status 0" % what)


def silenced(xs, args, pictures, tracks, driver, stop_in):
    """A game through SDL's `driver`: the title theme heard from the start, then the sound
    server stopped in `stop_in` ("countdown" or "play"), the game going on without it, and
    SIGTERM ending it."""
    game = start_game(xs, args, "silenced-" + driver, audio="pipewire", extra_env={"SDL_AUDIODRIVER": driver})
    game.wait_window()
    game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    poll(lambda: len(game.recording.data()) / (RATE * 4) > 10.5, 20, "ten seconds of sound from the game")
    hear_title_opening(game, tracks)
    log("%s driver: the title theme from the first second on, unbroken" % driver)

    press_launch(game, pictures, wait=False)
    if stop_in == "countdown":
        # Stopped once the screen shows the countdown, read there and then: on a busy machine
        # the film's judgement may come a while after the picture.
        poll(lambda: (lambda seen: seen[0] in ("Viper3.jpg", "Viper2.jpg") and seen[1] < SAME_PICTURE)(
            game.play_picture(pictures, game.screen())), 3, "the countdown to show")
        game.sound_server.stop_server()
        stopped = time.monotonic()
        viper3 = game.wait_picture(pictures, "Viper3.jpg", 3, since=game.clicked)
        log("%s driver: sound server stopped %.2f s into the countdown" % (driver, stopped - viper3.t))
        # The countdown runs on to the launch on time, the fanfare it plays to gone.
        seen = {}
        for name in ("Viper2.jpg", "Viper1.jpg", "BG1.jpg"):
            seen[name] = game.wait_picture(pictures, name, 5, since=viper3.t)  # its time: check_gap
        for i, name in enumerate(seen, 1):
            check_gap(viper3, seen[name], i, "with the sound server gone, %s did not show %d s after Viper3.jpg"
                      % (name, i))
        launched = seen["BG1.jpg"]
        check(launched.t_prev > stopped, "the launch showed before the sound server stopped")
    else:
        launched = game.wait_picture(pictures, "BG1.jpg", 5, since=game.clicked)
        time.sleep(0.5)
        game.sound_server.stop_server()
        stopped = time.monotonic()
        log("%s driver: sound server stopped %.2f s into play" % (driver, stopped - launched.t))

    # The play goes on: the ship flies clear of the enemy for two seconds, then follows a move.
    # An enemy that ends the game meanwhile ends it as it would with sound: the game went on.
    field = Field(pictures, "BG1.jpg")
    pilot = Pilot(xs, field)
    pilot.evade(2.0)
    painted = len(game.film.between(stopped, time.monotonic()))
    if ended_by_enemy(game, pictures, launched.t):
        log("%s driver: the enemy ended the game with the sound server gone; the game went on to its end" % driver)
    else:
        x, y = xs.pointer()
        pilot.fly_to(x + (40 if x < 320 else -40), y)
        wait_ship(game, field, what="the ship following the pointer with the sound server gone")
    check(painted > 10, "only %d new frames showed in the two seconds of play after the sound server stopped"
          % painted)
    log("%s driver: %d new frames in two seconds of play without a sound server" % (driver, painted))
    check(game.proc.poll() is None, "the program ended when its sound server stopped: " + game.ended_text())
    ends_cleanly_on_sigterm(game, "after the sound server stopped")
    game.kill()


def scenario(xs, args):
    pictures = Pictures(args.game_dir, args.data_dir, args.work_dir + "/cache")
    tracks = Tracks(args.pcm_dump, args.game_dir, args.work_dir + "/cache")

    theme = start_game(xs, args, "title-theme", audio="pipewire")
    theme.recording.keep_marking()
    theme.wait_window()
    theme.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    log("SDL's pulseaudio driver through pipewire-pulse: the title theme's first pass and its repeat")

    second = XSession(os.path.join(args.work_dir, "xvfb-2.log"))
    try:
        log("meanwhile, on X server", second.display_name)
        silenced(second, args, pictures, tracks, "pulseaudio", "play")
        silenced(second, args, pictures, tracks, "pipewire", "countdown")
    finally:
        close_session(second)

    check_first_repeat(hear_title_theme(theme, tracks, repeats=1))
    ends_cleanly_on_sigterm(theme, "in attract")


if __name__ == "__main__":
    lacking = soundserver.missing_pipewire()
    if lacking:
        print("SKIPPED: the PipeWire scenario needs %s (Debian packages pipewire, wireplumber, pipewire-pulse, "
              "dbus-daemon, pulseaudio-utils)" % ", ".join(lacking), flush=True)
        sys.exit(SKIP)
    run_scenario(__doc__, scenario, sound=False)
