#!/usr/bin/env python3
"""The game's first quarter minute as a player meets it: the title picture over the standby
status strip, the title theme from the first second, the mission briefing after ten seconds,
and then nothing changes until the launch button is pressed."""

import time

from zorvan import (start_watched, SAME_PICTURE, SLACK, Recording, check, log, run_scenario)

# Quieter than this over a whole second is silence to a player.
AUDIBLE = 0.003
# How far gaps from a starved sound device may move a part of a track.
GAPS = 0.1


def hear_title_opening(game, tracks):
    """The sound a player heard from the program's start: the title theme from the first
    second on, unbroken and never silent. Needs some ten seconds of it recorded."""
    rec = game.recording.data()
    seconds = len(rec) / (44100 * 4)
    log("recorded %.1f s of sound" % seconds)
    check(seconds > 10, "only %.1f s of sound were recorded in %.0f s" % (seconds, time.monotonic() - game.started))
    start = tracks.find("MainTheme.mp3", rec, at_s=0.5)
    check(start is not None, "the title theme is not in the recording")
    log("title theme starts %.3f s into the recording" % start)
    check(0 <= start < 1.0, "the title theme started %.2f s into the recording, not in the first second" % start)
    # In order and in place; a loaded machine may starve the sound device for a few
    # milliseconds now and then, which only ever moves the later parts a little later. Each
    # part is the first of a few stretches found: one may hold such a gap, or a block the
    # game's decoder had not reached yet when the device asked for it, which sounds as
    # silence in its place (the machine's load holds the decoder back until the first frame
    # is on screen; seen once, 256 frames at 2.02 s, with three games on two cores).
    for at in (2.0, 5.0, 9.0):
        found = None
        for offset in (0.0, 0.1, 0.2, 0.3):
            found = tracks.find("MainTheme.mp3", rec, at_s=at + offset, after_s=start + at + offset - 0.1)
            if found is not None:
                if offset > 0:
                    log("NOTE: the title theme's stretch at %.1f s was not heard as it is; the one %.1f s later was"
                        % (at, offset))
                break
        check(found is not None and -0.0005 < found - start < GAPS,
              "the title theme was not played unbroken: its part at %.0f s is missing or moved" % at)
        if found - start > 0.001:
            log("NOTE: the title theme's part at %.0f s came %.0f ms late (a starved sound device)"
                % (at, (found - start) * 1000))
    for second in range(int(seconds) - 1):
        level = Recording.loudness(rec, second, 1.0)
        check(level > AUDIBLE, "the recording is silent from %d s to %d s (level %.4f)" % (second, second + 1, level))


def scenario(xs, args):
    game, pictures, tracks, first = start_watched(xs, args)

    # Title and standby strip at start.
    strip, distance = game.hud_strip(pictures, first)
    check(strip == "HUD_Standby.bmp" and distance < 0.05,
          "the status strip at start is %s (%.3f), not the standby strip" % (strip, distance))
    log("title and standby strip, %.2f s after the program started" % (first.t - game.started))

    # The title stays until the briefing replaces it ten seconds after start; then it stays.
    briefing = game.wait_shot(game.shown(("Mission.Bmp",)), 14, "the briefing", since=first.t)
    game.wait_shot(lambda shot: True, 3, "two seconds of the briefing", since=briefing.t + 2)
    for shot in game.film.between(first.t, briefing.t + 2):
        name, distance = shot["play"]
        when = shot.t - game.started
        check(distance < SAME_PICTURE and name in ("ZorvanAttack.bmp", "Mission.Bmp"),
              "at %.2f s the play area shows neither the title nor the briefing (closest %s, %.3f)"
              % (when, name, distance))
        check(name == "Mission.Bmp" or shot.t < briefing.t, "the title came back at %.2f s after the briefing" % when)
        check(shot["hud"][0] == "HUD_Standby.bmp", "the status strip changed to %s during the attract cycle"
              % shot["hud"][0])
    # The attract clock starts before the first paint and after the program did: the briefing
    # comes neither before ten seconds of the program's life nor later than ten seconds after
    # the title first showed (give or take the capture's interval and the machine's slack).
    log("briefing %.3f s after the title first showed (appeared within %.3f s of the capture)"
        % (briefing.t - first.t, briefing.t - briefing.t_prev))
    check(briefing.t >= game.started + 10.0,
          "the briefing showed %.2f s after the program started, before ten seconds" % (briefing.t - game.started))
    check(briefing.t_prev < first.t + 10.0 + SLACK,
          "the briefing showed %.2f s after the title first did, not after ten seconds" % (briefing.t_prev - first.t))

    hear_title_opening(game, tracks)

    game.close()


if __name__ == "__main__":
    run_scenario(__doc__, scenario)
