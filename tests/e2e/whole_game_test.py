#!/usr/bin/env python3
"""A whole game and the start of a second, played with real pointer events: an enemy on the
field, the mine becoming ready while the ship keeps away from the enemy, the mine dropped
where the ship is, the enemy allowed to catch the ship, the game-over picture for a new high
score with the score in the high-score label, the game-over tune, and a second game that
starts from a score of 0 and keeps the high score."""

import math
import time

from zorvan import (Field, Pictures, Pilot, Tracks, check, log, poll, rmse, run_scenario, start_game, wait_ship,
                    HIGH_SCORE_LABEL, LAUNCH_BUTTON, MINE_INDICATOR, PLAY, SCORE_LABEL)

# A sprite drawn over the background matches the screen this closely.
SPRITE_FITS = 0.08


def region(frame, box):
    return frame.crop(*box).rgb


def press_launch(xs, game, pictures, button):
    """Moves onto the launch button as a hand does, in a few steps, and clicks it; the
    countdown's first picture shows."""
    x, y = xs.pointer()
    for i in range(1, 5):
        xs.move(x + (button[0] - x) * i // 4, y + (button[1] - y) * i // 4)
        time.sleep(0.03)
    time.sleep(0.1)
    xs.click()
    return game.wait_picture(pictures, "Viper3.jpg", 2)


def scenario(xs, args):
    pictures = Pictures(args.game_dir, args.data_dir, args.work_dir + "/cache")
    tracks = Tracks(args.pcm_dump, args.game_dir, args.work_dir + "/cache")
    game = start_game(xs, args, "run")
    game.wait_window()
    first = game.wait_picture(pictures, "ZorvanAttack.bmp", 5)
    zero_score = region(first, SCORE_LABEL)
    zero_high = region(first, HIGH_SCORE_LABEL)
    game.recording.mark()
    bx, by, bw, bh = LAUNCH_BUTTON
    launch = (bx + bw // 2, by + bh // 2)

    # First game.
    press_launch(xs, game, pictures, launch)
    game.wait_picture(pictures, "BG1.jpg", 5)
    launched = time.monotonic()
    field = Field(pictures, "BG1.jpg")
    pilot = Pilot(xs, field)
    pilot.fly_to(*xs.pointer())

    # An enemy on the field: a frame of the enemy strip, away from the ship.
    def enemy_seen():
        frame = xs.grab(*PLAY)
        for box in pilot.enemies(frame):
            left, top, k, d = field.find_sprite(frame, "ZorvanImages", (32, 32), box)
            if d < SPRITE_FITS:
                return left, top, k, d
        return None

    left, top, k, d = poll(enemy_seen, 2, "an enemy craft on the play area", interval=0.02)
    log("enemy at (%d, %d) showing frame %d (%.3f)" % (left, top, k, d))

    # Keep away from the enemy until the mine-ready indicator lights up.
    unlit = pictures.hud_part("HUD_Playing.bmp", MINE_INDICATOR)

    def indicator_lit(_):
        return rmse(region(game.screen(), MINE_INDICATOR), unlit) > 0.1

    pilot.evade(16, stop=indicator_lit)
    ready_after = time.monotonic() - launched
    strip, _ = game.hud_strip(pictures)
    check(strip == "HUD_Playing.bmp", "the game ended after %.1f s, before a mine was ready" % ready_after)
    check(indicator_lit(None), "no mine was ready %.1f s after the launch" % ready_after)
    log("mine ready after %.1f s of play" % ready_after)
    check(10.0 < ready_after < 14.0, "the first mine was ready after %.1f s; the score passes 2000 in level 4"
          % ready_after)
    first_look = region(game.screen(), MINE_INDICATOR)
    time.sleep(0.25)
    check(region(game.screen(), MINE_INDICATOR) != first_look, "the mine-ready indicator does not move")

    # Drop it: a click anywhere on the play area lays it at the ship's centre.
    drop = xs.pointer()
    xs.click()
    mine_box = (drop[0], drop[1], drop[0] + 20, drop[1] + 20)
    pilot.ignore.append(mine_box)
    log("mine dropped at", drop)

    def mine_seen(frame):
        if math.dist(xs.pointer(), drop) < 60:
            return False
        field.follow_background(frame)
        k, d = field.sprite_match(frame, "MineImages", (20, 20), drop[0], drop[1])
        return d < SPRITE_FITS

    pilot.evade(1.5, stop=mine_seen)
    frame = xs.grab(*PLAY)
    field.follow_background(frame)
    k, d = field.sprite_match(frame, "MineImages", (20, 20), drop[0], drop[1])
    check(d < SPRITE_FITS, "no mine lies at the ship's centre %s where it was dropped (closest frame %s, %.3f)"
          % (drop, k, d))
    check(not indicator_lit(None), "the mine-ready indicator still shows after the mine was dropped")
    log("mine lies at %s showing frame %d" % (drop, k))
    pilot.evade(0.5)

    # Let the enemy catch the ship.
    game.recording.mark()
    over = game.wait_picture(pictures, "GameOverHS.jpg", 10)
    ended = time.monotonic()
    log("game over after %.1f s of play" % (ended - launched))
    strip, _ = game.hud_strip(pictures, over)
    check(strip == "HUD_Standby.bmp", "after the game the status strip is %s, not the standby strip" % strip)
    high = region(over, HIGH_SCORE_LABEL)
    check(rmse(high, zero_high) > 0.02, "the high-score label still shows 0 after a game of %.0f s"
          % (ended - launched))
    score = region(over, SCORE_LABEL)
    check(rmse(score, zero_score) > 0.02, "the score label shows 0 after the game")
    # The two labels sit on identical panels, so the same number looks the same in both.
    check(high == score, "the high-score label does not show the score of the game just ended")

    # The game-over tune.
    time.sleep(1.5)
    rec = game.recording.data()
    ingame = tracks.find("InGame.mp3", rec, at_s=0.8)
    check(ingame is not None, "the in-game music was not heard during the game")
    tune = tracks.find("GameOver.mp3", rec, at_s=0.5, after_s=ingame)
    check(tune is not None, "the game-over tune was not heard after the game")
    log("game-over tune %.2f s into the recording" % tune)
    check(tracks.find("InGame.mp3", rec, at_s=tune - ingame + 0.3, after_s=tune) is None,
          "the in-game music went on playing after the game was over")

    # A second game: score back to 0, the high score kept, the fanfare again.
    countdown = press_launch(xs, game, pictures, launch)
    check(rmse(region(countdown, SCORE_LABEL), zero_score) < 0.02, "the second game does not start from a score of 0")
    check(rmse(region(countdown, HIGH_SCORE_LABEL), high) < 0.02,
          "the high score changed when the second game started")
    game.wait_picture(pictures, "BG1.jpg", 5)
    field.set_background("BG1.jpg")
    pilot.ignore.clear()
    pilot.fly_to(*xs.pointer())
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
