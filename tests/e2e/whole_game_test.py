#!/usr/bin/env python3
"""A whole game and the start of a second, played with real pointer events: an enemy on the
field, the mine becoming ready while the ship keeps away from the enemy, the mine dropped
where the ship is, the enemy allowed to catch the ship, the game-over picture for a new high
score with the score in the high-score label, the game-over tune, and a second game that
starts from a score of 0 and keeps the high score."""

import math
import time

import numpy

from zorvan import (start_watched, Field, Pilot, check, gap, log, press_launch, replaying, rmse, run_scenario,
                    wait_ship, HIGH_SCORE_LABEL, MINE_INDICATOR, SAME_PICTURE, SCORE_LABEL, SLACK)

# A sprite drawn over the background matches the screen this closely.
SPRITE_FITS = 0.08


def region(frame, box):
    return frame.crop(*box).px


def scenario(xs, args):
    game, pictures, tracks, first = start_watched(xs, args)
    zero_score = region(first, SCORE_LABEL)
    zero_high = region(first, HIGH_SCORE_LABEL)
    game.recording.mark()
    unlit = pictures.hud_part("HUD_Playing.bmp", MINE_INDICATOR)

    # First game: launched again if the enemy ends it before the mine is laid.
    press_launch(game, pictures)

    def first_game(attempt):
        launched = game.wait_picture(pictures, "BG1.jpg", 5, since=game.clicked)
        field = Field(pictures, "BG1.jpg")
        pilot = Pilot(xs, field)
        seen = {}

        def enemy_near(frame, distance):
            here = xs.pointer()
            return any(math.dist(((b[0] + b[2]) / 2, (b[1] + b[3]) / 2), here) < distance
                       for b in pilot.enemies(frame))

        def watch(frame):
            """While the ship keeps away from the enemy: makes sure an enemy craft is on the
            field, and stops when the mine-ready indicator lights up or the game is over."""
            screen = game.screen()
            if "enemy" not in seen and not enemy_near(frame, 150):
                # Matching a sprite takes a while; only when the enemy is far from the ship.
                for box in pilot.enemies(frame):
                    left, top, k, d = field.find_sprite(frame, "ZorvanImages", (32, 32), box)
                    if d < SPRITE_FITS:
                        seen["enemy"] = (left, top, k, d)
                        log("enemy at (%d, %d) showing frame %d (%.3f)" % seen["enemy"])
            if game.hud_strip(pictures, screen)[0] != "HUD_Playing.bmp":
                return True
            lit = region(screen, MINE_INDICATOR)
            if rmse(lit, unlit) > 0.1:
                if "lit" not in seen:
                    seen["lit"] = screen
                elif screen.t - seen["lit"].t > 0.2:
                    seen["turning"] = not numpy.array_equal(lit, region(seen["lit"], MINE_INDICATOR))
                    return True
            return False

        # Keep away from the enemy until the mine-ready indicator lights up.
        trace = []
        pilot.evade(16, stop=watch, trace=trace)
        over = game.hud_strip(pictures)[0] != "HUD_Playing.bmp"
        if over:
            game.save(game.screen(), "caught")
            log("the last moves:", trace[-6:])
        check(not over, "the game ended after %.1f s, before a mine was ready" % (time.monotonic() - launched.t))
        check("enemy" in seen, "no enemy craft was seen on the play area")
        check("lit" in seen, "no mine was ready %.1f s after the launch" % (time.monotonic() - launched.t))
        # The indicator lights at a score tick; the screen is read every few milliseconds.
        least, most = gap(launched, seen["lit"])
        log("mine ready after %.2f to %.2f s of play" % (least, most))
        check(most > 10.0 - SLACK and least < 14.0 + SLACK,
              "the first mine was ready after %.1f s; the score passes 2000 in level 4" % least)
        check(seen["turning"], "the mine-ready indicator does not move")

        # Drop it where the enemy is far away: a click anywhere on the play area lays it at the
        # ship's centre.
        pilot.evade(3, stop=lambda frame: not enemy_near(frame, 160))
        drop = xs.pointer()
        xs.click()
        pilot.ignore.append((drop[0], drop[1], drop[0] + 20, drop[1] + 20))
        log("mine dropped at", drop)

        def mine_seen(frame):
            # The mine shows once the ship has left it.
            if math.dist(xs.pointer(), drop) < 40 or field.follow_background(frame) is None:
                return False
            k, d = field.sprite_match(frame, "MineImages", (20, 20), drop[0], drop[1])
            if d < SPRITE_FITS:
                seen["mine"] = k
            return "mine" in seen

        pilot.evade(1.5, stop=mine_seen)
        if "mine" not in seen:
            game.save(game.screen(), "no-mine")
        check("mine" in seen, "no mine lies at the ship's centre %s where it was dropped" % (drop,))
        check(rmse(region(game.screen(), MINE_INDICATOR), unlit) < 0.1,
              "the mine-ready indicator still shows after the mine was dropped")
        log("mine lies at %s showing frame %d" % (drop, seen["mine"]))
        pilot.evade(0.5)
        return launched

    launched = replaying(game, pictures, "the first mine was laid", first_game).t

    # Let the enemy catch the ship.
    game.recording.mark()
    over = game.wait_picture(pictures, "GameOverHS.jpg", 10)
    ended = over.t
    log("game over after %.1f s of play" % (ended - launched))
    # The picture, the status strip and both labels come in one present, which the X server of
    # a busy machine may be part way through putting on screen when the film reads it: the
    # labels are judged on the screen read again until they agree, for a second at most.
    settled = game.screen()
    deadline = time.monotonic() + 1.0
    while time.monotonic() < deadline and \
            not numpy.array_equal(region(settled, HIGH_SCORE_LABEL), region(settled, SCORE_LABEL)):
        time.sleep(0.05)
        settled = game.screen()
    name, distance, _ = game.play_picture(pictures, settled)
    check(name == "GameOverHS.jpg" and distance < SAME_PICTURE,
          "the game-over picture gave way to %s within a second" % name)
    strip, _ = game.hud_strip(pictures, settled)
    check(strip == "HUD_Standby.bmp", "after the game the status strip is %s, not the standby strip" % strip)
    high = region(settled, HIGH_SCORE_LABEL)
    check(rmse(high, zero_high) > 0.02, "the high-score label still shows 0 after a game of %.0f s"
          % (ended - launched))
    score = region(settled, SCORE_LABEL)
    check(rmse(score, zero_score) > 0.02, "the score label shows 0 after the game")
    # The two labels sit on identical panels, so the same number looks the same in both.
    check(numpy.array_equal(high, score), "the high-score label does not show the score of the game just ended")

    # The game-over tune.
    time.sleep(1.5)
    rec = game.recording.data()
    # Well after the half second over the end of the fanfare, however slowly the recording ran.
    # The game just ended is the last one: the enemy may have ended earlier ones before the mine.
    tune = tracks.find_last("GameOver.mp3", rec, at_s=0.5)
    check(tune is not None, "the game-over tune was not heard after the game")
    ingame = tracks.find_last("InGame.mp3", rec, at_s=1.5, before_s=tune)
    check(ingame is not None, "the in-game music was not heard during the game")
    log("game-over tune %.2f s into the recording" % tune)
    check(tracks.find("InGame.mp3", rec, at_s=tune - ingame + 0.3, after_s=tune) is None,
          "the in-game music went on playing after the game was over")

    # A second game: score back to 0, the high score kept, the fanfare again.
    countdown = press_launch(game, pictures)
    check(rmse(region(countdown, SCORE_LABEL), zero_score) < 0.02, "the second game does not start from a score of 0")
    check(rmse(region(countdown, HIGH_SCORE_LABEL), high) < 0.02,
          "the high score changed when the second game started")
    game.wait_picture(pictures, "BG1.jpg", 5, since=game.clicked)
    field = Field(pictures, "BG1.jpg")
    pilot = Pilot(xs, field)
    x, y = xs.pointer()
    pilot.fly_to(x + (30 if x < 320 else -30), y - 30)
    wait_ship(game, field, what="the ship in the second game")
    rec = game.recording.data()
    check(tracks.find("LaunchVipers.mp3", rec, at_s=0.5, after_s=tune) is not None,
          "the launch fanfare was not heard for the second game")
    log("second game under way")
    game.close()


if __name__ == "__main__":
    run_scenario(__doc__, scenario)
