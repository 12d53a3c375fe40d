#!/usr/bin/env python3
"""A mine kill, played with real pointer events: the ship keeps away from the enemy until a
mine is ready, parks, waits until the enemy lines up with it on one axis, lays the mine and
steps on along that axis, so that the enemy runs over the mine. Checked in what the player
sees and hears: the explosion's frames centred on the craft where it met the mine, the
explosion's sound over the in-game music and well above it, and the kill's 250 points in the
score label at the next score tick."""

import collections
import math
import time

import numpy

from xsession import Frame

from zorvan import (start_watched, Blocked, Field, Failure, Pilot, check, log, press_launch, replaying, rmse,
                    run_scenario, MINE_INDICATOR, PLAY, RATE, SCORE_LABEL, SLACK)

LEVEL_LABEL = (5, 410, 120, 25)
# A sprite drawn over the background matches the screen this closely; an explosion's frame,
# with the new enemy or the ship possibly at its edge, a little less.
SPRITE_FITS = 0.08
EXPLOSION_FITS = 0.12
ENEMY = (32, 32)
MINE = (20, 20)
EXPLOSION = (64, 96)
# Sprites touch when they overlap more than this on both axes.
OVERLAP = 5
# An enemy's step a tick, in the first levels, is at most this.
MOST_STEP = 10
# How far the ship steps on past the mine, away from the enemy.
STEP_ON = 70
# The enemy must still be this far off along its line when the mine is laid.
FAR_ENOUGH = 90
# The ship's reference point is its top-left corner, 16 px up and left of the pointer.
HALF_SHIP = 16


def region(frame, box):
    return frame.crop(*box).px


def label_ink(px, background):
    """Where a status label's text is drawn: the pixels that differ from the panel."""
    return numpy.abs(px.astype(numpy.int16) - background).sum(axis=2) > 120


def glyphs(ink):
    """The label's glyphs as ink masks cut at the empty columns between them, left to right."""
    cols = ink.any(axis=0)
    rows = numpy.nonzero(ink.any(axis=1))[0]
    out, start = [], None
    for x, filled in enumerate(list(cols) + [False]):
        if filled and start is None:
            start = x
        elif not filled and start is not None:
            out.append(ink[:, start:x])
            start = None
    return out, (rows.min(), rows.max() + 1) if len(rows) else (0, 0)


class Reader:
    """Reads the numbers in the status labels by their glyphs, learnt from the game's own
    labels as they show known numbers: the score label's 0 at the start and the level label's
    1, 2, 3 … as the levels rise."""

    def __init__(self, panel_score, panel_level):
        self.panels = {"score": panel_score.astype(numpy.int16), "level": panel_level.astype(numpy.int16)}
        self.known = {}  # digit -> ink mask

    def learn(self, px, which, number):
        cut, _ = glyphs(label_ink(px, self.panels[which]))
        text = str(number)
        if len(cut) != len(text):
            return False
        for ch, g in zip(text, cut):
            self.known.setdefault(ch, g)
        return True

    @staticmethod
    def _distance(a, b):
        """How unlike two ink masks are: the share of their inked pixels that differ, at the
        best alignment of the narrower within the wider."""
        if a.shape[1] < b.shape[1]:
            a, b = b, a
        if a.shape[1] - b.shape[1] > 2:
            return 1.0
        h, w = max(a.shape[0], b.shape[0]), a.shape[1]
        wide = numpy.zeros((h, w), bool)
        wide[:a.shape[0]] = a
        best = 1.0
        for dx in range(w - b.shape[1] + 1):
            narrow = numpy.zeros((h, w), bool)
            narrow[:b.shape[0], dx:dx + b.shape[1]] = b
            best = min(best, float((wide ^ narrow).sum()) / max(1, int((wide | narrow).sum())))
        return best

    def learn_from_ticks(self, scores, level_seen):
        """Learns the digits the score label shows as it counts up from 0, a level's points a
        tick (7 points a level, every 100 ms): where two changes of the label were seen less
        than two ticks apart, in one level, the second shows the first plus one tick. Each
        digit learnt is checked against every later showing of it."""
        def level_at(t):
            return max([1] + [n for n, at in level_seen.items() if at <= t])

        value = 0
        for (_, t0, _), (p1, t1, px) in zip(scores, scores[1:]):
            one_tick = t1 - p1 < 0.06 and t1 - t0 < 0.19 and level_at(t0 - 0.3) == level_at(t1 + 0.3)
            if value is not None and one_tick:
                value += 7 * level_at(t1)
                cut, _ = glyphs(label_ink(px, self.panels["score"]))
                if len(cut) != len(str(value)) or any(
                        ch in self.known and self._distance(g, self.known[ch]) > self.SAME_GLYPH
                        for ch, g in zip(str(value), cut)):
                    value = self.read(px)
                    continue
                for ch, g in zip(str(value), cut):
                    self.known.setdefault(ch, g)
            else:
                value = self.read(px)

    SAME_GLYPH = 0.12

    def read(self, px, which="score"):
        """The number the label shows, or None where a glyph is not one of the learnt digits."""
        cut, _ = glyphs(label_ink(px, self.panels[which]))
        if not cut:
            return None
        text = ""
        for g in cut:
            scored = sorted((self._distance(g, m), ch) for ch, m in self.known.items())
            if not scored or scored[0][0] > self.SAME_GLYPH:
                return None
            text += scored[0][1]
        return int(text)


def scenario(xs, args):
    game, pictures, tracks, _ = start_watched(xs, args)
    game.recording.mark()
    unlit = pictures.hud_part("HUD_Playing.bmp", MINE_INDICATOR)
    reader = Reader(pictures.hud_part("HUD_Playing.bmp", SCORE_LABEL),
                    pictures.hud_part("HUD_Playing.bmp", LEVEL_LABEL))
    press_launch(game, pictures)

    def one_game(attempt):
        launched = game.wait_picture(pictures, "BG1.jpg", 5, since=game.clicked)
        reader.learn(region(launched, SCORE_LABEL), "score", 0)
        field = Field(pictures, "BG1.jpg")
        pilot = Pilot(xs, field)
        levels = {}
        level_seen = {}  # level -> when its label first showed
        # The score label's changes while the ship keeps away: (previous look, look, pixels).
        scores = [(launched.t, launched.t, region(launched, SCORE_LABEL).copy())]
        looked = [launched.t]

        def playing(screen=None):
            return game.hud_strip(pictures, screen)[0] == "HUD_Playing.bmp"

        def learn_level(screen):
            # The level label counts 1, 2, 3 … from the launch, one more every level.
            level = len(levels) + 1
            px = region(screen, LEVEL_LABEL)
            if level not in levels and (level == 1 or not numpy.array_equal(px, levels[level - 1])):
                if level == 1 or rmse(px, levels[level - 1]) > 0.005:
                    levels[level] = px
                    level_seen[level] = screen.t
                    if not reader.learn(px, "level", level):
                        log("the level label for level %d does not cut into %d glyph(s)" % (level, len(str(level))))

        def mine_ready(frame):
            screen = game.screen()
            learn_level(screen)
            px = region(screen, SCORE_LABEL)
            if not numpy.array_equal(px, scores[-1][2]):
                scores.append((looked[0], screen.t, px.copy()))
            looked[0] = screen.t
            if not playing(screen):
                return True
            return rmse(region(screen, MINE_INDICATOR), unlit) > 0.1

        pilot.evade(25, stop=mine_ready)
        check(playing(), "the game ended after %.1f s, before a mine was ready" % (time.monotonic() - launched.t))
        check(rmse(region(game.screen(), MINE_INDICATOR), unlit) > 0.1, "no mine was ready after 25 s of play")
        log("mine ready after %.1f s of play" % (time.monotonic() - launched.t))
        kill = lay_in_path(game, pictures, field, pilot, playing, learn_level)
        kill["launched"] = launched.t
        kill["levels"] = dict(levels)
        kill["scores"], kill["level_seen"] = scores, level_seen
        # Keep the ship alive while the explosion's sound plays out.
        pilot.evade(1.5)
        return kill

    # Parking in the enemy's path is a gamble on a busy machine: allow a few more lost games.
    kill = replaying(game, pictures, "an enemy ran over a mine", one_game, tries=6)

    # ---- the explosion, where the enemy met the mine ----
    axis, other = kill["axis"], 1 - kill["axis"]
    mine = kill["mine"]
    coming = kill["coming"]  # +1: the enemy came from lower coordinates
    last = kill["last"]
    hits = find_explosion(Field(pictures, "BG1.jpg"), kill["kept"], kill["gone"], last, mine, axis, coming)
    log("explosion frames %s seen at %s, from %.3f to %.3f s after the mine vanished" % (
        [k for _, _, _, k, _ in hits], sorted({(l, t) for _, l, t, _, _ in hits}),
        hits[0][0] - kill["gone"] if hits else 0, hits[-1][0] - kill["gone"] if hits else 0))
    if len(hits) < 3 or len({k for _, _, _, k, _ in hits}) < 3:
        save_film(game, kill["kept"], kill["gone"], "explosion")
    check(len(hits) >= 3, "the explosion showed %d frame(s) at the craft's place, not its run of frames: %s"
          % (len(hits), hits))
    places = collections.Counter((left, top) for _, left, top, _, _ in hits)
    (left, top), count = places.most_common(1)[0]
    check(count >= 3 and all(abs(x - left) <= 1 and abs(y - top) <= 1 for x, y in places),
          "the explosion's frames are not all in one place: %s" % sorted(places))
    frames = [k for _, _, _, k, _ in hits]
    check(frames == sorted(frames) and len(set(frames)) >= 3,
          "the explosion's frames do not run forward: %s" % frames)
    # The explosion's top-left is 16 px left of and 32 px above the craft's; the craft is where
    # it first overlapped the mine by more than the touching margin, coming along its line.
    craft = (left + 16, top + 32)
    edge = meeting_edge(mine, axis, coming)
    met = craft[axis] - edge if coming > 0 else edge - craft[axis]
    log("the craft blew up at (%d, %d), %d px past where it first overlapped the mine by more than %d px; "
        "last seen at (%d, %d)" % (craft + (met, OVERLAP) + last[:2]))
    check(0 <= met < MOST_STEP,
          "the explosion is centred on (%d, %d), not on a craft that just met the mine at %s (%d px off)"
          % (craft[0] + 16, craft[1] + 16, mine, met))
    check(abs(craft[other] - last[other]) <= MOST_STEP,
          "the explosion is centred %d px off the line the craft came along" % (craft[other] - last[other]))
    # From its last sighting to the mine's vanishing it flew on a step each 30 ms tick at most.
    steps = (kill["gone"] - last[2] + SLACK) / 0.030 + 1
    check(0 <= (craft[axis] - last[axis]) * coming <= steps * MOST_STEP,
          "the explosion is not where the craft was heading (last seen at %s, exploded at %s)" % (last[:2], craft))

    # ---- the explosion's sound over the music ----
    rec_bytes = game.recording.data()
    boom, music_level, mixed_level, before_level = explosion_heard(tracks, rec_bytes, kill["mark_s"])
    gain = 20 * math.log10(mixed_level / max(music_level, 1e-9))
    log("explosion heard %.2f s into the recording: its first 300 ms at %.1f dB over the music alone "
        "(music %.4f, with the explosion %.4f, the 300 ms before %.4f)" % (boom, gain, music_level, mixed_level,
                                                                         before_level))
    check(gain >= 6.0, "the explosion's first 300 ms are only %.1f dB above the music alone" % gain)
    around = 20 * math.log10(mixed_level / max(before_level, 1e-9))
    check(around >= 6.0, "the explosion's first 300 ms are only %.1f dB above the music just before it" % around)

    # ---- the kill's points at the next score tick ----
    # Learnt only now: on a busy machine the learning takes long enough for the enemy to
    # catch a ship that stopped for it.
    reader.learn_from_ticks(kill["scores"], kill["level_seen"])
    labels = kill["labels"]
    known = "".join(sorted(reader.known))
    log("digits learnt from the labels: %s" % known)
    gone, seen_alive = kill["gone"], kill["last"][2]
    readings = [(t, reader.read(px), reader.read(level, "level")) for t, px, level in labels]
    log("score label round the kill: %s" % ", ".join("%s at %+.3f s (level %s)" % (v, t - gone, lv)
                                                      for t, v, lv in readings if abs(t - gone) < 0.5))
    if any(v is None or lv is None for _, v, lv in readings):
        # Not every digit was learnt: check only that the label changed at the tick after the kill.
        log("the labels show digits not yet learnt (%s); checked only that the score label changed at the "
            "tick after the kill" % known)
        check(any(seen_alive < t <= gone + 0.1 + SLACK for t, _, _ in labels[1:]),
              "the score label did not change at the score tick after the kill")
    else:
        changes = [(t, v, v - u, t - tu, lu, lv) for (tu, u, lu), (t, v, lv) in zip(readings, readings[1:])]
        bonus = next((c for c in changes if c[2] > 250), None)
        check(bonus is not None, "the kill's 250 points never showed in the score label: %s" % readings)
        t, v, d, since, lu, lv = bonus
        # The ticks the label went through since it was last seen, each worth 7 points a level.
        ticks = (d - 250) / 7.0
        most = int((since + SLACK) / 0.1) + 1
        fits = any(n * lu <= ticks <= n * lv and ticks == int(ticks) and (lu != lv or ticks % lv == 0)
                   for n in range(1, most + 1))
        log("score label: %d, then %d after the kill, %.3f s after the mine vanished (level %d)"
            % (v - d, v, t - gone, lv))
        check(fits, "the score went from %d to %d at the tick after the kill, not by a tick of level %d and the "
              "kill's 250 points" % (v - d, v, lv))
        check(seen_alive < t <= gone + 0.1 + SLACK,
              "the kill's points showed %.3f s after the mine vanished, not at the next score tick" % (t - gone))
    game.close()


def enemy_at(field, pilot, frame, near=None):
    """(left, top, frame, distance) of the enemy craft nearest the ship (or the point `near`),
    or None."""
    boxes = pilot.enemies(frame)
    if len(field.blobs_seen) > 4:
        # Many patches differ: the level has changed the battle background.
        field.follow_background(frame)
        boxes = pilot.enemies(frame)
    boxes = [b for b in boxes if b[2] - b[0] <= 40 and b[3] - b[1] <= 40]
    if not boxes:
        return None
    here = near or pilot.ship()
    box = min(boxes, key=lambda b: math.dist(((b[0] + b[2]) / 2, (b[1] + b[3]) / 2), here))
    left, top, k, d = field.find_sprite(frame, "ZorvanImages", ENEMY, box)
    return (left, top, k, d) if d < SPRITE_FITS else None


def lay_in_path(game, pictures, field, pilot, playing, learn_level):
    """Parks the ship across the play area from the enemy, waits until the enemy comes straight
    along one axis from far enough, lays the mine, steps on along that axis away from the
    enemy, holds still and watches the enemy run over the mine. Returns what was seen."""
    xs = game.xs
    x0, y0, x1, y1 = Pilot.LIMITS
    deadline = time.monotonic() + 25
    while True:
        check(playing(), "the game ended before the mine was laid")
        check(time.monotonic() < deadline, "the enemy never came straight at the parked ship from far enough")
        far = lambda frame: all(math.dist(((b[0] + b[2]) / 2, (b[1] + b[3]) / 2), pilot.ship()) > 170
                                for b in pilot.enemies(frame))
        pilot.evade(3, stop=far)
        enemy = enemy_at(field, pilot, pilot.look())
        if enemy is None:
            continue
        sx, sy = pilot.ship()
        ex, ey = enemy[0] + 16, enemy[1] + 16
        # Across the play area from the enemy, on its row, so that it comes straight along the row.
        tx = 530 if sx >= ex else 110
        ty = int(min(max(ey, 100), 290))
        path = [(sx + (tx - sx) * i / 10, sy + (ty - sy) * i / 10) for i in range(11)]
        if min(math.dist(p, (ex, ey)) for p in path) < 90:
            continue
        pilot.fly_to(tx, ty)
        laid = None
        waited = time.monotonic() + 2.5
        while time.monotonic() < waited and playing():
            frame = pilot.look()
            learn_level(game.screen())
            enemy = enemy_at(field, pilot, frame)
            if enemy is None:
                continue
            px, py = pilot.ship()
            ship = (px - HALF_SHIP, py - HALF_SHIP)
            gaps = (enemy[0] - ship[0], enemy[1] - ship[1])
            for axis in (0, 1):
                lined, along = abs(gaps[1 - axis]), abs(gaps[axis])
                if lined <= MOST_STEP - 1 and along >= FAR_ENOUGH:
                    away = 1 if gaps[axis] < 0 else -1
                    room = (px, py)[axis] + away * STEP_ON
                    if (x0, y0)[axis] <= room <= (x1, y1)[axis]:
                        laid = (axis, away, enemy, (px, py), frame.t)
                        break
            if laid or max(abs(g) for g in gaps) < FAR_ENOUGH:
                break
        if laid is None:
            continue
        axis, away, enemy, drop, sighted = laid
        game.recording.mark()
        mark_s = game.recording.marks[-1][1] / (RATE * 4)
        xs.click()
        for i in range(1, STEP_ON // 10 + 1):
            step = (drop[0] + away * 10 * i, drop[1]) if axis == 0 else (drop[0], drop[1] + away * 10 * i)
            xs.move(*step)
            time.sleep(0.01)
        pilot.moved = time.monotonic()
        # The mine lies with its top-left at the ship's centre.
        pilot.ignore.append((drop[0], drop[1], drop[0] + MINE[0], drop[1] + MINE[1]))
        log("mine laid at %s with the enemy at (%d, %d) coming along %s; the ship steps on %d px" %
            (drop, enemy[0], enemy[1], "xy"[axis], STEP_ON))
        seen = watch_kill(game, field, pilot, playing, drop, axis, enemy, sighted, away)
        seen.update({"axis": axis, "coming": away, "mine": drop, "mark_s": mark_s})
        return seen


def meeting_edge(mine, axis, coming):
    """Where on its line a craft coming along it (`coming`: +1 from lower coordinates) first
    overlaps the mine by more than the touching margin: its top-left coordinate on that axis."""
    return mine[axis] - ENEMY[axis] + OVERLAP + 1 if coming > 0 else mine[axis] + MINE[axis] - OVERLAP - 1


def explosion_zone(mine, axis, coming, start):
    """A box round every place the explosion may take for a craft that came along its line
    from `start` and met the mine within a step."""
    edge = meeting_edge(mine, axis, coming)
    lo = [0, 0]
    hi = [0, 0]
    first = edge if coming > 0 else edge - MOST_STEP
    lo[axis], hi[axis] = first, first + MOST_STEP
    lo[1 - axis], hi[1 - axis] = start[1 - axis] - MOST_STEP, start[1 - axis] + MOST_STEP
    return (lo[0] - 16 - 4, lo[1] - 32 - 4, hi[0] + 48 + 4, hi[1] + 64 + 4)


def clear_band(zone, axis, enemy):
    """Centre and radii of an ellipse for the ship to fly round, in the band of the play area
    beside the explosion's zone across the line the craft came along (`axis`): the side away
    from the enemy's centre, or the other one if that has too little room; None if neither
    has room."""
    across = 1 - axis
    lo, hi = Pilot.LIMITS[across], Pilot.LIMITS[across + 2]
    # The ship is drawn centred on the pointer: 16 px of it on each side, and a few spare.
    before = (lo, zone[across] - 20)
    after = (zone[across + 2] + 20, hi)
    middle = (zone[across] + zone[across + 2]) / 2
    sides = [after, before] if enemy[across] < middle else [before, after]
    for first, last in sides:
        if last - first >= 60:
            along = ((Pilot.LIMITS[axis] + Pilot.LIMITS[axis + 2]) // 2, (Pilot.LIMITS[axis + 2] - Pilot.LIMITS[axis]) // 2)
            side = ((first + last) // 2, (last - first) // 2)
            pick = (along, side) if axis == 0 else (side, along)
            return (pick[0][0], pick[1][0]), (pick[0][1], pick[1][1])
    return None


def watch_kill(game, field, pilot, playing, mine, axis, start, sighted, coming):
    """Holds the ship still and films the enemy coming along its line to the mine (from
    `start`, where it was seen at `sighted` before the mine was laid; `coming`: +1 from lower
    coordinates) and blowing up, and the score label meanwhile; fails if the game ends before
    the kill. Only the filming happens now: the explosion is judged afterwards from the frames
    kept."""
    xs = game.xs
    seen = {"last": None, "gone": None}  # the enemy's last (left, top, t); when the mine vanished
    labels = []
    kept = []  # (frame round the mine, background shown)
    # Round the mine, room for the explosion wherever the craft meets it.
    x0, y0 = max(0, mine[0] - 110), max(0, mine[1] - 110)
    around = (x0, y0, min(PLAY[2], mine[0] + 130) - x0, min(PLAY[3], mine[1] + 130) - y0)

    def film(play):
        label = xs.grab(*SCORE_LABEL)
        if not labels or not numpy.array_equal(label.px, labels[-1][1]):
            labels.append((label.t, label.px.copy(), xs.grab(*LEVEL_LABEL).px.copy()))
        part = play.crop(*around)
        part.px = part.px.copy()
        kept.append((part, field.background))

    laid = time.monotonic()
    deadline = laid + 5
    missing = None  # when a look first showed no mine where it was laid
    # The soonest the craft can have met the mine, a step each 30 ms tick at most.
    reach = sighted + math.ceil(max(0, (meeting_edge(mine, axis, coming) - start[axis]) * coming) / MOST_STEP) * 0.030
    first_look = None
    while seen["gone"] is None and time.monotonic() < deadline:
        play = xs.grab(*PLAY)
        first_look = first_look or play.t
        _, d = field.sprite_match(play, "MineImages", MINE, *mine)
        if d >= SPRITE_FITS:
            # The score may have just brought a level with a new battle background.
            before = field.background
            if field.follow_background(play) not in (None, before):
                _, d = field.sprite_match(play, "MineImages", MINE, *mine)
        film(play)
        if not playing():
            game.save(game.screen(), "caught")
            raise Failure("the enemy reached the ship before it met the mine (last seen at %s)" % (seen["last"],))
        last = seen["last"]
        if d < SPRITE_FITS:
            seen["mine"] = True
        elif "mine" not in seen and first_look > reach:
            # A busy machine looked only after the craft can have met the mine: no telling.
            raise Blocked("the first look at the mine came %.2f s after the craft can have met it"
                          % (first_look - reach))
        elif "mine" not in seen and play.t - laid > 0.5:
            game.save(game.screen(), "no-mine")
            raise Failure("no mine showed at %s within 0.5 s of the click that laid it" % (mine,))
        if d > SPRITE_FITS and "mine" in seen and last is not None:
            # Gone from the first look without it, once the next look agrees (one read of the
            # screen can catch it mid-paint). Wherever the craft was last seen: on a busy machine
            # the looks are far apart, and the craft flies on unseen between them.
            if missing is None:
                missing = play.t
            else:
                seen["gone"] = missing
                # The explosion is no enemy: round the place where the craft met the mine.
                pilot.ignore.append(explosion_zone(mine, axis, coming, start))
        else:
            missing = None
            # The craft on its way along the line to the mine.
            enemy = enemy_at(field, pilot, play, near=mine)
            if enemy is not None and abs(enemy[1 - axis] - start[1 - axis]) <= 2 * MOST_STEP:
                seen["last"] = (enemy[0], enemy[1], play.t)
    if seen["gone"] is None:
        game.save(game.screen(), "no-kill")
    check(seen["gone"] is not None, "the enemy did not run over the mine within 5 s of its laying in the enemy's "
          "path (enemy last seen at %s)" % (seen["last"],))
    gone = seen["gone"]
    # Film the explosion. Once the new craft closes on the ship, the ship slips away across
    # the line the old one came along (which keeps it off the explosion), and flies free if
    # the craft still comes close, filming on.
    across = 1 - axis
    dodge = None
    while time.monotonic() < gone + 1.1:
        play = xs.grab(*PLAY)
        film(play)
        enemy = enemy_at(field, pilot, play)
        here = pilot.ship()
        if enemy is not None:
            centre = (enemy[0] + 16, enemy[1] + 16)
            near = math.dist(centre, here)
            if near < 80:
                log("the new enemy is at the ship %.2f s after the kill (at %s, the ship at %s): flying on"
                    % (play.t - gone, enemy[:2], here))
                # Round a band beside the explosion, not over it: a ship dodging over the
                # fireball hides the frames it is filmed for.
                band = clear_band(pilot.ignore[-1], axis, centre)
                if band is None:
                    pilot.evade(gone + 1.1 - time.monotonic(), stop=lambda frame: film(frame) or frame.t > gone + 1.1)
                else:
                    middle, radii = band
                    x, y = pilot.ship()
                    pilot.fly_to(*((x, middle[1]) if across == 1 else (middle[0], y)))
                    pilot.evade(gone + 1.1 - time.monotonic(), stop=lambda frame: film(frame) or frame.t > gone + 1.1,
                                centre=middle, radii=radii)
                break
            if near < 170 and dodge is None:
                dodge = Pilot.LIMITS[across + 2] if centre[across] < here[across] else Pilot.LIMITS[across]
                log("the new enemy closes on the ship %.2f s after the kill (at %s, the ship at %s): slipping away"
                    % (play.t - gone, enemy[:2], here))
        if dodge is not None:
            for _ in range(3):
                x, y = pilot.ship()
                if across == 1:
                    y += max(-10, min(10, dodge - y))
                else:
                    x += max(-10, min(10, dodge - x))
                xs.move(x, y)
                time.sleep(0.003)
    return {"kept": kept, "last": seen["last"], "gone": gone, "labels": labels}


def save_film(game, kept, gone, label):
    """Keeps the frames filmed round the mine, a tenth of a second apart from half a second
    before it vanished, in rows of five, for a failure's evidence."""
    picked, want = [], gone - 0.5
    for f, _ in kept:
        if f.t >= want:
            picked.append(f)
            want = f.t + 0.1
    if not picked:
        return
    rows = [picked[i:i + 5] for i in range(0, len(picked), 5)]
    h, w = picked[0].px.shape[:2]
    sheet = numpy.zeros((h * len(rows), w * 5, 3), numpy.uint8)
    for r, row in enumerate(rows):
        for c, f in enumerate(row):
            sheet[r * h:(r + 1) * h, c * w:(c + 1) * w] = f.px
    game.save(Frame(0, 0, w * 5, h * len(rows), sheet, gone), label)
    log("%s: frames from %+.3f s to %+.3f s round the mine's vanishing, %d a row" % (
        label, picked[0].t - gone, picked[-1].t - gone, 5))


def find_explosion(field, kept, gone, last, mine, axis, coming):
    """Judges the frames kept round the mine: where the explosion shows, searched for round the
    place where the craft met the mine, and which of its frames each shows. Returns the hits
    (t, left, top, frame, distance) from the mine's vanishing on."""
    other = 1 - axis
    edge = meeting_edge(mine, axis, coming)
    after = [(f, bg) for f, bg in kept if f.t >= gone]
    check(after, "no frame was kept after the mine vanished")

    def match(f, bg, left, top):
        if field.background != bg:
            field.set_background(bg)
        k, d = field.sprite_match(f, "ExplodeImages", EXPLOSION, left, top)
        return (d, left, top, k)

    # Where: on a frame well into the explosion, searched for widely round the meeting place.
    best = (1.0, 0, 0, None)
    for wait in (0.15, 0.3, 0.45):
        probe, bg = next(((f, b) for f, b in after if f.t >= gone + wait), after[-1])
        span_along = range(edge - 2 * MOST_STEP, edge + 2 * MOST_STEP + 1, 4)
        span_across = range(last[other] - MOST_STEP - 2, last[other] + MOST_STEP + 3, 4)
        here = (1.0, 0, 0, None)
        for a in span_along:
            for b in span_across:
                craft = (a, b) if axis == 0 else (b, a)
                here = min(here, match(probe, bg, craft[0] - 16, craft[1] - 32), key=lambda r: r[0])
        coarse = here
        for dl in range(-2, 3):
            for dt in range(-2, 3):
                here = min(here, match(probe, bg, coarse[1] + dl, coarse[2] + dt), key=lambda r: r[0])
        best = min(best, here, key=lambda r: r[0])
        if best[0] < EXPLOSION_FITS / 4:
            break
    _, left, top, _ = best
    # A frame of the strip with next to nothing drawn in it matches any bare background.
    inked = field.pictures.strip("ExplodeImages", *EXPLOSION).any(axis=-1).mean(axis=(1, 2)) > 0.05
    hits = []
    shown = -1.0
    for f, bg in after:
        if f.t - gone > 1.2:
            break
        if f.t - shown < 0.02:
            continue
        shown = f.t
        d, l, tp, k = match(f, bg, left, top)
        if d >= EXPLOSION_FITS:
            d, l, tp, k = min((match(f, bg, left + dl, top + dt) for dl in (-1, 0, 1) for dt in (-1, 0, 1)),
                              key=lambda r: r[0])
        if d < EXPLOSION_FITS and inked[k]:
            hits.append((f.t, l, tp, k, d))
    return hits


def explosion_heard(tracks, rec_bytes, from_s):
    """Finds the explosion's sound in the recording after `from_s` s: the in-game music lined
    up with the recording sample for sample and taken away, the explosion's opening found in
    what is left. Returns (start s, RMS of the music alone over the explosion's first 300 ms,
    RMS of the recording there, RMS of the recording over the 300 ms before)."""
    rec = numpy.frombuffer(rec_bytes, dtype=numpy.int16).reshape(-1, 2)
    music_bytes = tracks.pcm("InGame.mp3")
    music = numpy.frombuffer(music_bytes, dtype=numpy.int16).reshape(-1, 2)
    boom = numpy.frombuffer(tracks.pcm("Explosion.mp3"), dtype=numpy.int16).reshape(-1, 2)
    start = max(0, int((from_s - 0.5) * RATE))
    offset = None
    for probe in range(start, min(len(rec) - 4410, start + 2 * RATE), RATE // 10):
        needle = rec_bytes[probe * 4:(probe + 2205) * 4]
        if not any(needle):
            continue
        at = music_bytes.find(needle)
        while at >= 0 and at % 4:
            at = music_bytes.find(needle, at + 1)
        if at >= 0:
            offset = at // 4 - probe
            start = probe
            break
    check(offset is not None, "the in-game music was not heard when the mine was laid")
    n = min(len(rec) - start, len(music) - (start + offset))
    mixed = rec[start:start + n].astype(numpy.float64)
    alone = music[start + offset:start + offset + n].astype(numpy.float64)
    rest = (mixed - alone).sum(axis=1)
    lead = int(0.02 * RATE)
    needle = boom[lead:lead + int(0.2 * RATE)].astype(numpy.float64).sum(axis=1)
    check(len(rest) > len(needle) + RATE // 2, "the recording ends too soon after the mine was laid")
    size = 1 << int(math.ceil(math.log2(len(rest) + len(needle))))
    corr = numpy.fft.irfft(numpy.fft.rfft(rest, size) * numpy.conj(numpy.fft.rfft(needle, size)), size)[:len(rest)]
    energy = numpy.concatenate(([0.0], numpy.cumsum(rest * rest)))
    window = energy[len(needle):] - energy[:-len(needle)]
    m = len(window)
    ncc = corr[:m] / (numpy.sqrt(numpy.maximum(window, 1e-9)) * numpy.linalg.norm(needle))
    best = int(numpy.argmax(ncc))
    check(ncc[best] > 0.9, "the explosion was not heard over the music after the mine was laid "
          "(best likeness %.2f)" % ncc[best])
    at = start + best - lead
    span = int(0.3 * RATE)

    def rms(part):
        return float(numpy.sqrt(numpy.mean(part.astype(numpy.float64) ** 2))) / 32768.0

    return (at / RATE, rms(music[at + offset:at + offset + span]), rms(rec[at:at + span]),
            rms(rec[at - span:at]))


if __name__ == "__main__":
    run_scenario(__doc__, scenario)
