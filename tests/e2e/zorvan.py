"""The real Zorvan Attack program on a private X server, seen and heard the way a player
sees and hears it: the window's regions compared with the game's own pictures scaled to
them, sprites compared with the built-in frame strips, and the sound recorded from a private
sound server's null sink compared with the game's own tracks."""

import argparse
import collections
import math
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
import traceback

import numpy

import soundserver
from film import CaptureStalled, Film
from xsession import Frame, XSession, missing_tools, missing_window_manager, stop

SKIP = 77

# The window's layout: client area 640 × 460, in coordinates counted from its top-left corner
# (the X session's origin, which follows the window wherever a window manager puts it).
CLIENT = (0, 0, 640, 460)
PLAY = (0, 0, 640, 400)
HUD = (0, 400, 640, 60)
SCORE_LABEL = (144, 410, 120, 25)
HIGH_SCORE_LABEL = (279, 410, 120, 25)
MINE_INDICATOR = (427, 414, 32, 32)
LAUNCH_BUTTON = (511, 414, 105, 32)
# The part of the status strip that shows the launch button's state and nothing overlaid.
HUD_BUTTON_PANEL = (480, 400, 160, 60)

PLAY_PICTURES = ["ZorvanAttack.bmp", "Mission.Bmp", "Viper3.jpg", "Viper2.jpg", "Viper1.jpg", "BG1.jpg", "BG2.jpg",
                 "BG3.jpg", "GameOver.jpg", "GameOverHS.jpg"]
HUD_PICTURES = ["HUD_Standby.bmp", "HUD_Playing.bmp"]

# A region showing a picture differs from it only by JPEG decoding and the sprites over it;
# any other picture of the game differs from it by far more.
SAME_PICTURE = 0.06

# How long the title may take to show once the window has: start-up speed is the benchmark's
# to measure; on a busy machine a scenario only waits for it.
FIRST_PAINT = 20

# How much later than the game drew it, beyond the capture's own interval, a busy two-core
# machine may put a frame on the screen: the game, the X server and the capture all wait their
# turn for a core. The game's own timing is proven to the millisecond by the headless tests.
SLACK = 0.25

RATE = 44100
FRAME_BYTES = 4  # signed 16-bit stereo


class Failure(Exception):
    pass


class Blocked(Failure):
    """The enemy kept the ship from a move that a check needs, in a game still in play: no
    fault of the program, and a game to replay once the enemy has ended it."""


def log(*parts):
    print("[%7.2f]" % (time.monotonic() - _T0), *parts, flush=True)


_T0 = time.monotonic()


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(predicate, timeout, what, interval=0.03):
    """Calls predicate until it returns something true; returns that, or fails after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# ---- comparing pixels ----

def _px(image):
    """The pixels of a Frame, or an array as it is."""
    return image.px if isinstance(image, Frame) else image


def rmse(a, b, step=1):
    """Root mean square difference of two equally sized RGB images (Frames or height × width
    × 3 arrays), 0 … 1, as ImageMagick's `compare -metric RMSE` normalises it; `step` samples
    every step-th pixel across and down."""
    a, b = _px(a), _px(b)
    assert a.shape == b.shape, "regions of different sizes"
    d = a[::step, ::step].astype(numpy.float32) - b[::step, ::step]
    return float(numpy.sqrt(numpy.mean(d * d))) / 255.0


def distances(shown, stack, step):
    """RMSE (0 … 1) of one image against each of a stack of equally sized ones, sampled every
    step-th pixel across and down (the stack already sampled so)."""
    d = stack - _px(shown)[::step, ::step].astype(numpy.float32)
    return numpy.sqrt(numpy.mean((d * d).reshape(len(stack), -1), axis=1)) / 255.0


def crop_rgb(rgb, width, x, y, w, h):
    """The w × h part at (x, y) of an image array."""
    return rgb[y:y + h, x:x + w]


class Pictures:
    """The game's pictures decoded by ImageMagick and scaled to the regions that show them,
    and the built-in frame strips cut into frames; all as RGB arrays. Decoded once per run,
    however many of these a scenario makes. On a high-density desktop of `scale` 2 or 3 they are
    the art drawn at that scale, brought down to logical pixels as the session's grab does."""

    _cache = {}

    def __init__(self, game_dir, data_dir, cache_dir, scale=1):
        self.game_dir, self.data_dir, self.cache_dir = game_dir, data_dir, cache_dir
        self.scale = scale
        os.makedirs(cache_dir, exist_ok=True)

    def _dense(self, path):
        """The copy of a picture drawn at this scale, where one is made ("BG1@2x.jpg")."""
        if self.scale == 1:
            return None
        stem, ext = os.path.splitext(os.path.basename(path))
        dense = os.path.join(self.game_dir, "%s@%dx%s" % (stem, self.scale, ext))
        return dense if os.path.exists(dense) else None

    def _decode(self, path, w, h, crop=False):
        """The picture scaled to w × h, or with crop its top-left w × h as it is."""
        key = (path, w, h, crop, self.scale)
        if key not in self._cache:
            fit = ["-crop", "%dx%d+0+0" % (w, h), "+repage"] if crop else ["-resize", "%dx%d!" % (w, h)]
            dense = self._dense(path)
            if dense is not None:
                s = self.scale
                fit = ["-crop", "%dx%d+0+0" % (w * s, h * s), "+repage"] if crop else []
                path, fit = dense, fit + ["-filter", "box", "-resize", "%dx%d!" % (w, h)]
            done = subprocess.run(["convert", path] + fit + ["-depth", "8", "rgb:-"],
                                  capture_output=True, check=True)
            check(len(done.stdout) == w * h * 3, "cannot decode %s for comparison" % path)
            self._cache[key] = numpy.frombuffer(done.stdout, dtype=numpy.uint8).reshape(h, w, 3)
        return self._cache[key]

    def play(self, name):
        """The picture as the play area (640 × 400) shows it, stretched."""
        return self._decode(os.path.join(self.game_dir, name), PLAY[2], PLAY[3])

    def play_stack(self, names, step):
        """The pictures as the play area shows them, sampled every step-th pixel, stacked."""
        key = ("play", tuple(names), step)
        if key not in self._cache:
            self._cache[key] = numpy.stack([self.play(n)[::step, ::step] for n in names]).astype(numpy.float32)
        return self._cache[key]

    def hud(self, name, width=HUD[2]):
        """The status strip as a window `width` wide shows it (the design size's 640 unless told):
        its first `width` × 60, at natural size."""
        return self._decode(os.path.join(self.game_dir, name), width, HUD[3], crop=True)

    def hud_part(self, name, region):
        x, y, w, h = region
        return crop_rgb(self.hud(name), HUD[2], x - HUD[0], y - HUD[1], w, h)

    def strip(self, name, frame_w, frame_h):
        """The frames of a built-in strip (e.g. ViperImages) as an array: frames × h × w × 3."""
        key = ("strip", name, frame_w, frame_h, self.scale)
        if key not in self._cache:
            path = os.path.join(self.data_dir, name + ".bmp")
            fit = []
            dense = self._dense(path)
            if dense is not None:
                path, fit = dense, ["-filter", "box", "-resize", "%.4f%%" % (100.0 / self.scale)]
            done = subprocess.run(["convert", path] + fit + ["-depth", "8", "rgb:-"], capture_output=True, check=True)
            width = len(done.stdout) // 3 // frame_h
            whole = numpy.frombuffer(done.stdout, dtype=numpy.uint8).reshape(frame_h, width, 3)
            count = width // frame_w
            self._cache[key] = numpy.stack([whole[:, k * frame_w:(k + 1) * frame_w] for k in range(count)])
        return self._cache[key]


def over(sprite, background):
    """Sprite frames (one, or a stack) drawn over a background the way the game draws them:
    black is see-through."""
    return numpy.where(sprite.any(axis=-1, keepdims=True), sprite, background)


# ---- sprites on the play area ----

class Field:
    """Finds the sprites on the play area by what differs from the background picture under
    them, and tells which frame of a strip a sprite shows."""

    GRID = 4  # pixels between samples when looking for sprites
    DIFFERENT = 90  # summed channel difference that no JPEG rounding reaches
    BACKGROUNDS = ("BG1.jpg", "BG2.jpg", "BG3.jpg")

    def __init__(self, pictures, background):
        self.pictures = pictures
        self.set_background(background)

    def set_background(self, name):
        self.background = name
        self.blobs_seen = []
        self.bg = self.pictures.play(name)
        self._bg_grid = self.bg[::self.GRID, ::self.GRID].astype(numpy.int16)

    def follow_background(self, frame):
        """Switches to the battle background the play area shows now; None if it shows none."""
        shown = frame.crop(*PLAY)
        scores = distances(shown, self.pictures.play_stack(self.BACKGROUNDS, 4), 4)
        best = int(numpy.argmin(scores))
        if scores[best] > SAME_PICTURE:
            return None
        if self.BACKGROUNDS[best] != self.background:
            self.set_background(self.BACKGROUNDS[best])
        return self.BACKGROUNDS[best]

    def blobs(self, frame):
        """Bounding boxes (x0, y0, x1, y1), second corner exclusive, of the patches of the play
        area that differ from the background, biggest first."""
        g = self.GRID
        shown = frame.crop(*PLAY).px if (frame.w, frame.h) != (PLAY[2], PLAY[3]) else frame.px
        differs = numpy.abs(shown[::g, ::g].astype(numpy.int16) - self._bg_grid).sum(axis=2) > self.DIFFERENT
        ys, xs = numpy.nonzero(differs)
        marked = set(zip(xs.tolist(), ys.tolist()))
        boxes = []
        while marked:
            stack = [marked.pop()]
            cells = []
            while stack:
                cx, cy = stack.pop()
                cells.append((cx, cy))
                for nx in range(cx - 2, cx + 3):
                    for ny in range(cy - 2, cy + 3):
                        if (nx, ny) in marked:
                            marked.remove((nx, ny))
                            stack.append((nx, ny))
            if len(cells) >= 3:
                xs = [c[0] for c in cells]
                ys = [c[1] for c in cells]
                boxes.append((len(cells), (min(xs) * g, min(ys) * g, max(xs) * g + 1, max(ys) * g + 1)))
        boxes.sort(reverse=True)
        self.blobs_seen = [b for _, b in boxes]
        return self.blobs_seen

    def sprite_match(self, frame, strip, size, left, top):
        """(frame index, distance) of the strip frame that best explains the screen at the
        sprite place (left, top), drawn over the background."""
        w, h = size
        if left < 0 or top < 0 or left + w > PLAY[2] or top + h > PLAY[3]:
            return None, 1.0
        shown = frame.crop(left, top, w, h).px.astype(numpy.float32)
        drawn = over(self.pictures.strip(strip, w, h), self.bg[top:top + h, left:left + w])
        d = drawn - shown
        scores = numpy.sqrt(numpy.mean((d * d).reshape(len(drawn), -1), axis=1)) / 255.0
        k = int(numpy.argmin(scores))
        return k, float(scores[k])

    def find_sprite(self, frame, strip, size, box, slack=6):
        """Searches the neighbourhood of a blob for the place and frame of a strip's sprite:
        (left, top, frame, distance) of the best fit."""
        w, h = size
        x0, y0, x1, y1 = box
        cx, cy = (x0 + x1) // 2 - w // 2, (y0 + y1) // 2 - h // 2
        best = (1.0, cx, cy, None)
        for top in range(cy - slack, cy + slack + 1, 2):
            for left in range(cx - slack, cx + slack + 1, 2):
                k, d = self.sprite_match(frame, strip, size, left, top)
                if k is not None and d < best[0]:
                    best = (d, left, top, k)
        coarse = best
        for dt in (-1, 0, 1):
            for dl in (-1, 0, 1):
                k, d = self.sprite_match(frame, strip, size, coarse[1] + dl, coarse[2] + dt)
                if k is not None and d < best[0]:
                    best = (d, coarse[1] + dl, coarse[2] + dt, k)
        d, left, top, k = best
        return left, top, k, d


# ---- times on the capture's stamps ----

def gap(earlier, later):
    """(least, most) time between the appearance of two shots (or frames), each of which
    appeared after its `t_prev` and by its `t`."""
    return later.t_prev - earlier.t, later.t - earlier.t_prev


def check_gap(earlier, later, seconds, message, late=SLACK):
    """That `later` appeared `seconds` after `earlier`, to within the capture's intervals and
    `late` of scheduling slack either way; the message gets the measured range."""
    least, most = gap(earlier, later)
    check(most > seconds - late and least < seconds + late, "%s (%.3f to %.3f s)" % (message, least, most))
    return least, most


def inside(point, box, margin=0):
    x, y = point
    x0, y0, x1, y1 = box
    return x0 - margin <= x < x1 + margin and y0 - margin <= y < y1 + margin


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


class Pilot:
    """Flies the ship with real pointer events. The ship is centred on the pointer, so the
    pointer is where the ship is; every move is a short step that stays on the ship, so the
    game never pulls the pointer back."""

    STEP = 10
    # Inside the confinement (16 … 623 × 16 … 383) with room to spare.
    LIMITS = (24, 24, 615, 375)

    # The screen shows a move a refresh or two after the pointer made it.
    SETTLE = 0.04

    def __init__(self, xs, field):
        self.xs, self.field = xs, field
        self.ignore = []  # boxes of sprites that are not the enemy (a dropped mine)
        self.moved = 0.0

    def look(self):
        """The play area once it shows the ship where the pointer last put it."""
        time.sleep(max(0.0, self.moved + self.SETTLE - time.monotonic()))
        return self.xs.grab(*PLAY)

    def ship(self):
        return self.xs.pointer()

    def fly_to(self, x, y, step=STEP, pause=0.002):
        x0, y0, x1, y1 = self.LIMITS
        x, y = clamp(int(x), x0, x1), clamp(int(y), y0, y1)
        px, py = self.xs.pointer()
        while (px, py) != (x, y):
            px += clamp(x - px, -step, step)
            py += clamp(y - py, -step, step)
            self.xs.move(px, py)
            time.sleep(pause)
        self.moved = time.monotonic()
        return px, py

    def enemies(self, frame, recent=()):
        """Boxes of the sprites on the play area other than the ship and ignored ones. The
        picture on screen may lag the pointer by a frame or two, so any blob on the ship's
        recent path counts as the ship."""
        here = self.xs.pointer()
        found = []
        for box in self.field.blobs(frame):
            if any(inside(p, box, margin=8) for p in (here,) + tuple(recent)):
                continue
            # A blob no bigger than an ignored sprite is that sprite; an enemy next to it is not.
            if any(box[0] >= b[0] - 6 and box[1] >= b[1] - 6 and box[2] <= b[2] + 6 and box[3] <= b[3] + 6
                   for b in self.ignore):
                continue
            found.append(box)
        return found

    def evade(self, seconds, stop=None, centre=(320, 200), radii=(230, 130), trace=None):
        """Runs round an ellipse over the play area far faster than the enemy can fly, turning
        back whenever the enemy is on the way ahead; returns early when stop(frame) is true."""
        cx, cy = centre
        a, b = radii
        px, py = self.xs.pointer()
        theta = math.atan2((py - cy) / b, (px - cx) / a)
        recent = collections.deque(maxlen=40)

        def point(t):
            return int(cx + a * math.cos(t)), int(cy + b * math.sin(t))

        def step_angle(t):
            return 9.0 / max(1.0, math.hypot(a * math.sin(t), b * math.cos(t)))

        frame = self.xs.grab(*PLAY)
        enemy = self._nearest_enemy(frame, recent)
        direction = 1
        if enemy is not None:
            # Start off away from the enemy.
            ahead = point(theta + 20 * step_angle(theta))
            behind = point(theta - 20 * step_angle(theta))
            direction = 1 if math.dist(ahead, enemy) > math.dist(behind, enemy) else -1
        recent.append(self.fly_to(*point(theta)))
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            frame = self.xs.grab(*PLAY)
            enemy = self._nearest_enemy(frame, recent)
            if len(self.field.blobs_seen) > 3:
                # Many patches differ: the level has changed the battle background.
                self.field.follow_background(frame)
                enemy = self._nearest_enemy(frame, recent)
            if stop is not None and stop(frame):
                return
            if trace is not None:
                trace.append((round(time.monotonic(), 3), self.xs.pointer(), enemy, direction))
            if enemy is not None:
                t = theta
                path = []
                for _ in range(18):
                    t += direction * step_angle(t)
                    path.append(point(t))
                if min(math.dist(p, enemy) for p in path) < 70:
                    direction = -direction
            for _ in range(8):
                theta += direction * step_angle(theta)
                recent.append(self.fly_to(*point(theta), pause=0.0015))

    def _nearest_enemy(self, frame, recent):
        boxes = self.enemies(frame, recent)
        if not boxes:
            return None
        here = self.xs.pointer()
        centres = [((b[0] + b[2]) / 2, (b[1] + b[3]) / 2) for b in boxes]
        return min(centres, key=lambda c: math.dist(c, here))


def ship_seen(game, field, frame=None):
    """(frame index, distance, left, top) of the ship as drawn centred on the pointer now."""
    px, py = game.xs.pointer()
    frame = frame or game.xs.grab(*PLAY)
    k, d = field.sprite_match(frame, "ViperImages", (32, 32), px - 16, py - 16)
    return k, d, px - 16, py - 16


def wait_ship(game, field, heading=None, timeout=2.0, what="the ship under the pointer"):
    """Waits until the ship is drawn centred on the pointer (showing the given frame)."""
    last = {}

    def seen():
        k, d, left, top = ship_seen(game, field)
        last["seen"] = (k, d, left, top)
        return (k, d, left, top) if d < SHIP_FITS and (heading is None or k == heading) else None

    try:
        return poll(seen, timeout, what, interval=0.04)
    except Failure:
        frame = game.screen()
        game.save(frame, "no-ship")
        k, d, left, top = last["seen"]
        ended = " (the game is over: the enemy caught the ship)" if game.hud_strip(field.pictures, frame)[0] \
            == "HUD_Standby.bmp" else ""
        raise Failure("%s: at the pointer's place (%d, %d) the closest ship frame is %s at distance %.3f%s"
                      % (what, left + 16, top + 16, k, d, ended))


# A ship frame drawn over the background matches the screen this closely.
SHIP_FITS = 0.05


# ---- sound ----

class Recording:
    """The mixed output the sound server plays, as it records it in real time."""

    def __init__(self, path):
        self.path = path
        self.marks = []

    def mark(self):
        """Notes how much has been recorded by now, so that times measured in the recording can
        be checked against real time (a sound server plays on its own clock, which on a busy
        machine may run a little slower than the system clock the game keeps its cues by)."""
        try:
            size = os.path.getsize(self.path)
        except OSError:
            size = 0
        self.marks.append((time.monotonic(), size))

    def keep_marking(self, every_s=0.25):
        """Marks the recording every so often from now on, behind the scenario's back, for a
        scenario that is busy elsewhere while its recording runs."""
        def mark_on():
            while True:
                self.mark()
                time.sleep(every_s)
        threading.Thread(target=mark_on, daemon=True).start()

    def speed(self):
        """Seconds recorded per second of real time over the marks: the slope of the line that
        best fits them, so that a mark taken while the recorder was behind weighs little once
        there are many."""
        marks = [m for m in self.marks if m[1] > 0]  # from the recorder's first bytes on
        check(len(marks) >= 2 and marks[-1][0] - marks[0][0] > 2,
              "the recording was not marked over long enough to tell its speed")
        t0 = marks[0][0]
        t = numpy.array([m[0] for m in marks]) - t0
        s = numpy.array([m[1] for m in marks], dtype=float) / (RATE * FRAME_BYTES)
        return float(numpy.polyfit(t, s, 1)[0])

    def real_time(self, recorded_seconds):
        """The real time an interval of the recording stands for."""
        return recorded_seconds / self.speed()

    def data(self):
        try:
            with open(self.path, "rb") as f:
                raw = f.read()
        except FileNotFoundError:
            return b""
        return raw[:len(raw) - len(raw) % FRAME_BYTES]

    @staticmethod
    def loudness(raw, start_s, length_s):
        """RMS level (0 … 1) of both channels between two times of a recording."""
        a = int(start_s * RATE) * FRAME_BYTES
        b = int((start_s + length_s) * RATE) * FRAME_BYTES
        part = memoryview(raw[a:b]).cast("h")
        if len(part) == 0:
            return 0.0
        step = 7  # odd, so both channels are sampled
        picked = part[::step]
        return (sum(s * s for s in picked) / len(picked)) ** 0.5 / 32768.0


class Tracks:
    """The game's sound files decoded by the game's own loader, for finding in a recording."""

    def __init__(self, pcm_dump, game_dir, cache_dir):
        self.pcm_dump, self.game_dir, self.cache_dir = pcm_dump, game_dir, cache_dir
        self._pcm = {}

    def pcm(self, name):
        if name not in self._pcm:
            out = os.path.join(self.cache_dir, name + ".raw")
            subprocess.run([self.pcm_dump, os.path.join(self.game_dir, name), out], check=True)
            with open(out, "rb") as f:
                self._pcm[name] = f.read()
        return self._pcm[name]

    def length_s(self, name):
        return len(self.pcm(name)) / (RATE * FRAME_BYTES)

    def find(self, name, recording, at_s=1.0, length_s=0.05, after_s=0.0):
        """Where (seconds into the recording) the track starts playing from its beginning,
        found by a stretch of its samples at `at_s` into the track appearing unchanged in the
        recording after `after_s`; None if it never does."""
        track = self.pcm(name)
        a = int(at_s * RATE) * FRAME_BYTES
        needle = track[a:a + int(length_s * RATE) * FRAME_BYTES]
        check(len(needle) > 0 and any(needle), "%s has no sound at %.2f s to look for" % (name, at_s))
        start = int(after_s * RATE) * FRAME_BYTES
        while True:
            found = recording.find(needle, start)
            if found < 0:
                return None
            if found % FRAME_BYTES == 0:
                return found / (RATE * FRAME_BYTES) - at_s
            start = found + 1

    def find_last(self, name, recording, at_s=1.0, length_s=0.05, before_s=None):
        """Where the track last started playing from its beginning (as `find` tells it), before
        `before_s` seconds into the recording if given; None if it never did."""
        last, after = None, 0.0
        while True:
            found = self.find(name, recording, at_s, length_s, after)
            if found is None or (before_s is not None and found >= before_s):
                return last
            last, after = found, found + at_s + length_s


# ---- the program ----

class Game:
    """One run of the program in its own copy of the game directory."""

    def __init__(self, xs, args, run_dir, audio="pulse", prepare=None, extra_env=None):
        self.xs, self.args, self.run_dir = xs, args, run_dir
        if os.path.exists(run_dir):
            shutil.rmtree(run_dir)
        shutil.copytree(args.game_dir, run_dir)
        if prepare:
            prepare(run_dir)
        self.stderr_path = os.path.join(run_dir, "stderr.txt")
        self.audio_path = os.path.join(run_dir, "sound.raw")
        self.recording = Recording(self.audio_path)
        self.sound_server = None
        env = xs.env()
        env.update({"SDL_VIDEODRIVER": "x11", "SDL_AUDIODRIVER": audio})
        if audio in soundserver.SERVERS:
            # A sound server of this run's own ("pulse" or "pipewire"), recording what the game plays.
            self.sound_server = soundserver.SERVERS[audio](os.path.join(run_dir, audio), self.audio_path)
            env.update(self.sound_server.env())
        env.update(extra_env or {})
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([os.path.join(run_dir, "Zorvan_Attack")], cwd=run_dir, env=env,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr)
        self.window = None
        self.film = None
        self.started = time.monotonic()

    # -- windows --

    def find_window(self):
        for w in self.xs.windows():
            if w.name == "Zorvan Attack" and (w.w, w.h) == (CLIENT[2], CLIENT[3]):
                return w
        return None

    def wait_window(self, timeout=15):
        """Waits for the game window and counts the session's coordinates from its client
        area, read from X: (0, 0) in bare Xvfb, below the title bar under a window manager."""
        self.window = poll(lambda: self.exited_early() or self.find_window(), timeout, "the game window to show")
        check(self.window is not True, "the program ended before its window showed: " + self.ended_text())
        if self.xs.wm is None:
            check((self.window.x, self.window.y) == (0, 0),
                  "the window is at (%d, %d), not at the top-left corner" % (self.window.x, self.window.y))
        else:
            # The window manager may still be settling its frame round the window.
            time.sleep(0.3)
            self.window = poll(self.find_window, 5, "the game window to stay")
        self.xs.origin = (self.window.x, self.window.y)
        self.start_film()
        return self.window

    # -- the film of what the player sees --

    def start_film(self):
        """Films the client area from now on, judging each new frame: which picture the play
        area shows and which status strip."""
        pictures = Pictures(self.args.game_dir, self.args.data_dir, os.path.join(self.args.work_dir, "cache"))
        if self.film is not None:
            self.film.stop()

        def judge(frame):
            return {"play": self.play_picture(pictures, frame)[:2], "hud": self.hud_strip(pictures, frame)}

        def scene(judged):
            name, distance = judged["play"]
            return (name if distance < SAME_PICTURE else None), judged["hud"][0]

        self.film = Film(lambda last: self.xs.grab_changed(*CLIENT, last), judge, scene)

    def shown(self, names, threshold=SAME_PICTURE):
        """A test of a shot: the play area shows one of the pictures `names`."""
        return lambda shot: shot["play"][0] in names and shot["play"][1] < threshold

    def look(self):
        """The shot on screen now (read after this call)."""
        return self._filmed().now()

    def _filmed(self):
        check(self.film is not None, "nothing films the game window")
        return self.film

    def wait_shot(self, predicate, timeout, what, since=None):
        """The first shot from `since` (default: now) on that passes `predicate`, judged on the
        capture's own times; fails after `timeout` seconds of them."""
        since = time.monotonic() if since is None else since
        try:
            return self._filmed().wait(predicate, since, timeout, what)
        except TimeoutError:
            check(not self.exited_early(), "the program ended while waiting for %s: %s" % (what, self.ended_text()))
            raise Failure("%s did not happen within %.1f s" % (what, timeout))
        except CaptureStalled as e:
            raise Failure(str(e))

    def message_box(self):
        """A visible window of ours other than the game window: the message box."""
        for w in self.xs.windows():
            if self.window is not None and w.id == self.window.id:
                continue
            if w.id in self.xs._own_windows:
                continue
            if (w.w, w.h) == (CLIENT[2], CLIENT[3]) and w.name == "Zorvan Attack":
                continue
            return w
        return None

    def dismiss(self, box):
        """Presses Return in the message box, as a player would, and waits for it to close."""
        self.xs.set_focus(box.id)
        self.xs.press_return()
        poll(lambda: not any(w.id == box.id for w in self.xs.windows()), 5, "the message box to close")
        if self.window is not None:
            self.xs.set_focus(self.window.id)

    # -- looking --

    def screen(self):
        """The client area as it is now, read from the screen."""
        return self.xs.grab(*CLIENT)

    def play_area(self, frame=None):
        return (frame or self.screen()).crop(*PLAY).px

    def play_picture(self, pictures, frame=None, names=PLAY_PICTURES):
        """(name, distance, scores) of the picture the play area shows, by least RMSE."""
        shown = self.play_area(frame)
        scores = distances(shown, pictures.play_stack(names, 5), 5)
        ranked = sorted(zip(scores.tolist(), names))
        return ranked[0][1], ranked[0][0], ranked

    def wait_picture(self, pictures, name, timeout, threshold=SAME_PICTURE, since=None):
        """Waits for the play area to show the picture `name`, or any of a tuple of names, on
        screen at `since` (default: now) or after it; returns the first frame that showed it,
        with `t_prev` and `t` between which it appeared."""
        names = name if isinstance(name, tuple) else (name,)
        what = "the play area to show %s" % " or ".join(names)
        if self.film is None:
            def shown():
                check(not self.exited_early(), "the program ended while waiting for %s: %s" % (what, self.ended_text()))
                frame = self.screen()
                return frame if self.play_picture(pictures, frame, names)[1] < threshold else None

            frame = poll(shown, timeout, what, interval=0.05)
            frame.t_prev = frame.t
            return frame
        try:
            shot = self.film.wait(self.shown(names, threshold), time.monotonic() if since is None else since,
                                  timeout, what)
        except TimeoutError:
            check(not self.exited_early(), "the program ended while waiting for %s: %s" % (what, self.ended_text()))
            last = self.film.now()
            if last.frame is not None:
                self.save(last.frame, "expected-" + "-or-".join(names))
            raise Failure("the play area did not show %s within %.1f s (closest picture: %s at %.3f)"
                          % (" or ".join(names), timeout, last["play"][0], last["play"][1]))
        except CaptureStalled as e:
            raise Failure(str(e))
        return self.frame_of(shot)

    def frame_of(self, shot):
        """The frame of a shot, stamped with the moments between which it appeared."""
        frame = shot.frame if shot.frame is not None else self.screen()
        frame.t_prev = shot.t_prev
        return frame

    def hud_strip(self, pictures, frame=None):
        """Which status strip shows, judged by the launch-button panel."""
        part = (frame or self.screen()).crop(*HUD_BUTTON_PANEL)
        scores = sorted((rmse(part, pictures.hud_part(n, HUD_BUTTON_PANEL), step=2), n) for n in HUD_PICTURES)
        return scores[0][1], scores[0][0]

    def save(self, frame, label):
        path = os.path.join(self.args.work_dir, "%s.png" % label)
        frame.save_png(path)
        log("saved screenshot", path)

    # -- the process --

    def exited_early(self):
        return self.proc.poll() is not None

    def stderr_text(self):
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def ended_text(self):
        return "exit status %s, stderr:\n%s" % (self.proc.poll(), self.stderr_text())

    def check_healthy_stderr(self):
        text = self.stderr_text()
        for sign in ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"):
            check(sign not in text, "a sanitizer reported a fault:\n" + text)

    def stop_film(self):
        if self.film is not None:
            self.film.stop()

    def close(self, timeout=10):
        """Closes the window as a player would and expects a clean exit."""
        self.stop_film()
        if self.proc.poll() is None and self.window is not None:
            self.xs.request_close(self.window.id)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        check(self.proc.poll() is not None, "the program did not end within %d s of closing its window" % timeout)
        status = self.proc.returncode
        check(status == 0, "the program ended with status %s after its window was closed:\n%s"
              % (status, self.stderr_text()))
        self.check_healthy_stderr()

    def kill(self):
        self.stop_film()
        stop(self.proc)
        self._stderr.close()
        if self.sound_server is not None:
            self.sound_server.close()
            self.sound_server = None


def press_launch(game, pictures, wait=True):
    """Moves onto the launch button in a few steps, as a hand does, clicks it (noting the
    moment in `game.clicked`), and (if `wait`) returns the countdown's first frame."""
    xs = game.xs
    bx, by, bw, bh = LAUNCH_BUTTON
    target = (bx + bw // 2, by + bh // 2)
    x, y = xs.pointer()
    for i in range(1, 5):
        xs.move(x + (target[0] - x) * i // 4, y + (target[1] - y) * i // 4)
        time.sleep(0.03)
    time.sleep(0.1)
    xs.click()
    game.clicked = time.monotonic()
    if not wait:
        return None
    return game.wait_picture(pictures, "Viper3.jpg", 3, since=game.clicked)


GAME_OVER = ("GameOverHS.jpg", "GameOver.jpg")


def ended_by_enemy(game, pictures, since):
    """Whether the game that was in play after `since` is over and an enemy was at the ship in
    its last frame of play: True; False while it still runs. A game that ended with no enemy
    at the ship is a fault of the program and fails here."""
    over = game.film.between(since, time.monotonic())
    ended = next((s for s in over if s["play"][0] in GAME_OVER and s["play"][1] < SAME_PICTURE), None)
    if ended is None:
        return False
    last = game.film.last_frame_before(ended.t)
    check(last is not None and last.t >= since, "the game ended with no frame of play kept to tell why")
    frame = last.frame.crop(*PLAY)
    field = Field(pictures, "BG1.jpg")
    check(field.follow_background(frame) is not None, "the game ended on a frame that shows no battle background")
    boxes = field.blobs(frame)
    centres = [((b[0] + b[2]) / 2, (b[1] + b[3]) / 2) for b in boxes]
    # Two 32 × 32 craft that overlap make one patch wider or taller than one craft; two that
    # are about to, patches whose centres are close: within two of the enemy's darts of a hit
    # (the last frame kept may be a tick or two before it on a busy machine).
    touching = any(b[2] - b[0] > 36 or b[3] - b[1] > 36 for b in boxes) or \
        any(math.dist(p, q) < 80 for i, p in enumerate(centres) for q in centres[i + 1:])
    if not touching and len(boxes) == 1:
        # Two craft right on top of each other make one patch the size of one: it is not the
        # ship alone when no frame of the ship fits it.
        touching = field.find_sprite(frame, "ViperImages", (32, 32), boxes[0])[3] >= SHIP_FITS
    if not touching:
        game.save(last.frame, "ended-without-enemy")
    check(touching, "the game ended at %.2f s with no enemy at the ship (sprites at %s)"
          % (ended.t - since, boxes))
    return True


def replaying(game, pictures, what, body, tries=4):
    """Plays body(attempt) in the game in flight; when the enemy ends the game before body has
    what it needs, launches again and replays it, at most three times (`tries` games in all),
    and logs so."""
    for attempt in range(1, tries + 1):
        launched = game.film.now().t if game.film is not None else time.monotonic()
        try:
            return body(attempt)
        except Failure as e:
            time.sleep(0.2)
            if isinstance(e, Blocked) and not ended_by_enemy(game, pictures, launched):
                # Park the ship and let the enemy end this game.
                log("%s; waiting for the enemy to end the game" % e)
                game.wait_picture(pictures, GAME_OVER, 20, since=launched)
            if not ended_by_enemy(game, pictures, launched):
                raise
            check(attempt < tries, "the enemy ended %d games in a row before %s (last: %s)" % (tries, what, e))
            log("the enemy ended game %d before %s (%s); playing again" % (attempt, what, e))
            game.wait_picture(pictures, GAME_OVER, 5, since=launched)
            time.sleep(0.6)  # a second press within half a second would be a double click
            press_launch(game, pictures)
            game.wait_picture(pictures, "BG1.jpg", 5, since=game.clicked)


def wait_exit(game, timeout, what):
    """Waits for the program to end after `what`; returns its exit status."""
    try:
        game.proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within %.0f s of %s" % (timeout, what))
    return game.proc.returncode


def signal_name(status):
    if status is not None and status < 0:
        try:
            return signal.Signals(-status).name
        except ValueError:
            return "signal %d" % -status
    return None


# ---- running a scenario ----

def arguments(description):
    p = argparse.ArgumentParser(description=description)
    p.add_argument("--game-dir", required=True, help="the built game directory (program, pictures, sounds, clip)")
    p.add_argument("--data-dir", required=True, help="the built-in frame strips (ViperImages.bmp, ...)")
    p.add_argument("--pcm-dump", required=True, help="the za_pcm_dump tool")
    p.add_argument("--work-dir", required=True, help="where runs, screenshots and recordings go")
    p.add_argument("--keep", action="store_true", help="keep the work directory after a pass")
    return p


def run_scenario(description, body, extra_args=None, window_manager=False, sound=True, screen=(1280, 1024)):
    """Parses the arguments, skips cleanly without an X server or tools, starts the private X
    server (with a window manager if asked), runs body(xs, args) and cleans up every process
    it started. Games record their sound through a sound server of their own unless `sound`
    is false. The X server's screen is `screen` (width, height) big."""
    parser = arguments(description)
    if extra_args:
        extra_args(parser)
    args = parser.parse_args()
    if callable(window_manager):
        window_manager = window_manager(args)  # a scenario played under a window manager of the player's choice
    lacking = missing_tools((("openbox", "wmctrl") if window_manager is True else ()) +
                            (tuple(soundserver.missing()) if sound else ()))
    if not lacking and window_manager not in (False, None, True):
        lacking = missing_window_manager(window_manager)
    if lacking:
        print("SKIPPED: end-to-end scenario needs an X server and pointer tools: " + lacking, flush=True)
        sys.exit(SKIP)

    def open_session():
        xs = XSession(os.path.join(args.work_dir, "xvfb.log"), width=screen[0], height=screen[1],
                      window_manager=window_manager)
        log("X server", xs.display_name)
        return xs

    run_in_session(args, open_session, body, close_session, "screenshots, recordings, logs")


def run_in_session(args, open_session, body, close, evidence):
    """Runs body(session, args) in a fresh work directory, in the desktop session that
    open_session() starts; then ends every game still running, closes the session with
    close(session) and ends the scenario, passed or failed (keeping its `evidence`)."""
    fresh_work_dir(args.work_dir)
    session = None
    status = 1
    # ctest's timeout ends us with SIGTERM; turn it into cleanup.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    try:
        session = open_session()
        body(session, args)
        status = 0
    except Failure as e:
        log("FAILED:", e)
    except Exception:
        traceback.print_exc()
    finally:
        for game in list(_live_games):
            try:
                game.kill()
            except Exception:
                traceback.print_exc()
        if session is not None:
            close(session)
    finish(status, args, evidence)


def fresh_work_dir(work_dir):
    """Gives a scenario an empty work directory of its own."""
    if os.path.exists(work_dir):
        shutil.rmtree(work_dir)
    os.makedirs(work_dir)


def finish(status, args, evidence):
    """Ends a scenario: a passing one removes its work directory (unless --keep), a failing one
    keeps it and says so."""
    if status == 0:
        log("passed")
        if not args.keep:
            shutil.rmtree(args.work_dir, ignore_errors=True)
    else:
        log("work directory kept (%s):" % evidence, args.work_dir)
    sys.exit(status)


_live_games = []


def close_session(xs):
    """Ends the games on an X session, their films first, then the session itself."""
    for game in [g for g in _live_games if g.xs is xs]:
        try:
            game.kill()
        except Exception:
            traceback.print_exc()
    xs.close()


def start_game(xs, args, name, **kw):
    game = Game(xs, args, os.path.join(args.work_dir, name), **kw)
    _live_games.append(game)
    return game


def start_watched(xs, args, name="run", **kw):
    """A game started as most scenarios start it: (game, its pictures, its tracks, the first
    frame of the title), once its window shows the title."""
    pictures = Pictures(args.game_dir, args.data_dir, os.path.join(args.work_dir, "cache"))
    tracks = Tracks(args.pcm_dump, args.game_dir, os.path.join(args.work_dir, "cache"))
    game = start_game(xs, args, name, **kw)
    game.wait_window()
    return game, pictures, tracks, game.wait_picture(pictures, "ZorvanAttack.bmp", FIRST_PAINT)
