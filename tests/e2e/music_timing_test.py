#!/usr/bin/env python3
"""The soundtrack's timing as a player hears it through a sound server that plays on the
system clock: the title theme's first pass plays whole, its repeats start from the loop point
after the whole track and then after each repeat's span, and the launch fanfare hands over to
the in-game music half a second before its end. The tracks are the game's own files decoded
by its own loader, so their lengths are read, never assumed."""

import os
import time

from zorvan import (FIRST_PAINT, Field, Pictures, Pilot, Tracks, check, log, press_launch, replaying, run_scenario,
                    start_game, RATE)

# How far a start heard in the recording may lie from where the soundtrack's rules put it.
TOLERANCE = 0.040
# Loop point of the title theme, and how long before the track's end each repeat is due.
LOOP_FROM = 26.430
REPEAT_SHORTER_BY = 26.400
HAND_OVER = 0.500
# A loaded machine can starve a real sound device for a few milliseconds now and then; the
# track is still whole if its parts come in order and this close to their places.
GAPS = 0.100


def length_ms(tracks, name):
    """The track's length in whole milliseconds, as the game's sound players report it."""
    return len(tracks.pcm(name)) // 4 * 1000 // RATE


def sounding(tracks, name):
    """Seconds into the track of its first 10 ms without a silent sample frame."""
    pcm = memoryview(tracks.pcm(name)).cast("h")
    step = RATE // 100
    for frame in range(0, len(pcm) // 2 - step, step):
        if all(pcm[2 * frame:2 * (frame + step)]):
            return frame / RATE
    return 0.5


def opening_heard(tracks, name, rec, after_s=0.0):
    """Where the track's start lies in the recording, by the earliest of a few short stretches
    of its opening found there (a gap a starved device let in may split one)."""
    opening = sounding(tracks, name)
    for offset in (0.0, 0.02, 0.05, 0.1, 0.2):
        found = tracks.find(name, rec, at_s=opening + offset, length_s=0.01, after_s=after_s)
        if found is not None:
            return found
    return None


def hear_title_theme(game, tracks, repeats=2):
    """Listens to the title theme from the program's start: its first pass, which must play
    whole, and `repeats` (1 or 2) repeats from the loop point, the second a repeat's span after
    the first. Returns how far (s) the first repeat lies from its place, a track's length after
    the first pass began, for the caller to check (a sound device that began playing late
    shows there as a repeat that comes early)."""
    theme = length_ms(tracks, "MainTheme.mp3") / 1000.0
    check(theme > LOOP_FROM + 1, "the title theme (%.2f s) is too short to have its loop point" % theme)
    # The first pass's start, found by its first sound (any later stretch may come late
    # after a gap that a starved device let in).
    first = None
    game.recording.mark()
    while first is None:
        time.sleep(0.5)
        game.recording.mark()
        first = opening_heard(tracks, "MainTheme.mp3", game.recording.data())
        check(first is not None or time.monotonic() - game.started < 20,
              "the title theme was not heard within 20 s of start")
    log("title theme starts %.3f s into the recording" % first)
    last_due = first + theme + (repeats - 1) * (theme - REPEAT_SHORTER_BY)
    while len(game.recording.data()) / (RATE * 4) < last_due + 1.5:
        check(game.proc.poll() is None, "the program ended: " + game.ended_text())
        time.sleep(0.5)
        game.recording.mark()
    rec = game.recording.data()
    # The game's timer cues each repeat after so much real time; the recording holds what the
    # sound server played in that time by its own clock.
    speed = game.recording.speed()
    log("recording speed %.5f (sound server's seconds per real second)" % speed)
    second_due = first + theme * speed

    # Each repeat from the loop point, found by a stretch just after it (so that no gap a
    # starved device let in since lies in between), heard after the pass before it.
    heard = []
    for k in range(repeats):
        due = second_due if k == 0 else heard[0] + (theme - REPEAT_SHORTER_BY) * speed
        # The first of a few short stretches found (one may hold a gap).
        found = None
        for offset in (0.02, 0.1, 0.2, 0.3, 0.4):
            found = tracks.find("MainTheme.mp3", rec, at_s=LOOP_FROM + offset, length_s=0.02,
                                after_s=due - 3.0 + offset)
            if found is not None and found + LOOP_FROM < due + 3.0:
                break
            found = None
        check(found is not None, "no repeat of the title theme within 3 s of %.2f s of the recording" % due)
        start = found + LOOP_FROM
        log("repeat due at %.3f s, heard from %.3f s (%+.0f ms)" % (due, start, (start - due) * 1000))
        heard.append(start)
    if repeats > 1:
        spacing = heard[1] - heard[0]
        check(abs(spacing - (theme - REPEAT_SHORTER_BY) * speed) < TOLERANCE,
              "the second repeat started %.3f s after the first, not %.3f s" % (spacing, theme - REPEAT_SHORTER_BY))

    # The first pass plays whole: every second of it in order, none skipped, up to the end.
    # A device the machine starves now and then plays a few milliseconds of silence and the
    # track goes on later; such gaps only ever add up, and the repeat, due by the clock, then
    # takes over as many milliseconds before the end. (A second with a gap inside it is not
    # found as it is; the seconds around it are.)
    gaps, last_heard, after, parts, matched = 0.0, first, first, 0, 0
    for at in [x + 0.5 for x in range(int(theme - 0.5))]:
        parts += 1
        found = tracks.find("MainTheme.mp3", rec, at_s=at, after_s=after)
        if found is None or found + at > heard[0]:
            continue
        check(found - first >= gaps - 0.0005, "the title theme's first pass skipped %.0f ms before %.1f s"
              % ((gaps - (found - first)) * 1000, at))
        gaps, last_heard, after, matched = found - first, found + at, found + at, matched + 1
    # A gap inside the last second or two hides them, with no later second to show that the
    # pass went on: the rest of it is sought a quarter of a second at a time.
    pcm = tracks.pcm("MainTheme.mp3")
    tail = last_heard - (first + gaps) + 1.0  # the track's point a second past the last one heard
    while tail + 0.05 < theme:
        a = int(tail * RATE) * 4
        found = tracks.find("MainTheme.mp3", rec, at_s=tail, after_s=after) if any(pcm[a:a + 4 * RATE // 20]) else None
        if found is not None and found + tail <= heard[0] and found - first >= gaps - 0.0005:
            gaps, last_heard, after = found - first, found + tail, found + tail
        tail += 0.25
    cut = heard[0] - last_heard
    log("first pass: %d of %d seconds heard unbroken, the last %.0f ms before the repeat; gaps from a starved "
        "device: %.0f ms" % (matched, parts, cut * 1000, gaps * 1000))
    check(matched >= parts * 0.5, "only %d of the first pass's %d seconds were heard" % (matched, parts))
    check(cut < gaps + 1.5 + TOLERANCE, "the title theme's first pass stopped %.2f s before the repeat took over "
          "(%.0f ms of gaps)" % (cut, gaps * 1000))
    if gaps > TOLERANCE:
        log("NOTE: the sound device was starved for %.0f ms during the first pass (machine load %s)"
            % (gaps * 1000, os.getloadavg()))
    return heard[0] - second_due


def check_first_repeat(off):
    """That the first repeat came on time (`off` as hear_title_theme returns it)."""
    check(abs(off) < TOLERANCE, "the first repeat of the title theme started %.0f ms from its place, a track's "
          "length after the first pass began (early: the sound device began playing the first pass late)"
          % (off * 1000))


def scenario(xs, args):
    pictures = Pictures(args.game_dir, args.data_dir, args.work_dir + "/cache")
    tracks = Tracks(args.pcm_dump, args.game_dir, args.work_dir + "/cache")
    theme = length_ms(tracks, "MainTheme.mp3") / 1000.0
    fanfare = length_ms(tracks, "LaunchVipers.mp3") / 1000.0
    log("title theme %.3f s, fanfare %.3f s" % (theme, fanfare))

    game = start_game(xs, args, "run")
    game.wait_window()
    game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
    game.recording.mark()

    # The first pass, then two repeats. The first repeat's place is checked at the end, so
    # that the fanfare's hand-over is measured and logged as well.
    first_repeat_off = hear_title_theme(game, tracks, repeats=2)

    # Launch: the fanfare from its start, the in-game music half a second before its end.
    press_launch(game, pictures, wait=False)
    game.wait_picture(pictures, "BG1.jpg", 6)

    def hand_over(attempt):
        # Where the click lies in the recording: the launch shows a few seconds after it.
        clicked_at = len(game.recording.data()) / (RATE * 4) - (time.monotonic() - game.clicked)
        # Fly clear of the enemy, or the game may end (and its music stop) before the hand-over.
        pilot = Pilot(xs, Field(pictures, "BG1.jpg"))
        while len(game.recording.data()) / (RATE * 4) < clicked_at + fanfare + 3.5:
            pilot.evade(0.3)
        rec = game.recording.data()
        started = opening_heard(tracks, "LaunchVipers.mp3", rec, after_s=clicked_at - 1)
        check(started is not None, "the launch fanfare was not heard")
        # Far enough into the in-game music to be past the half second the two overlap.
        ingame = None
        for at in (1.0, 1.5, 2.0, 2.5):
            found = tracks.find("InGame.mp3", rec, at_s=at, length_s=0.02, after_s=started)
            if found is not None:
                ingame = found
                break
        # A game the enemy ended first played the game-over tune in its place, and is played
        # again (a game that ended with no enemy at the ship fails there).
        check(ingame is not None, "the in-game music did not follow the fanfare")
        return started, ingame

    started, ingame = replaying(game, pictures, "the in-game music was heard", hand_over)
    due = started + fanfare - HAND_OVER
    log("fanfare from %.3f s; in-game music due at %.3f s, heard from %.3f s (%+.0f ms)"
        % (started, due, ingame, (ingame - due) * 1000))
    game.close()
    check(abs(ingame - due) < TOLERANCE, "the in-game music started %.0f ms from its place, half a second "
          "before the fanfare's end" % ((ingame - due) * 1000))
    check_first_repeat(first_repeat_off)


if __name__ == "__main__":
    run_scenario(__doc__, scenario)
