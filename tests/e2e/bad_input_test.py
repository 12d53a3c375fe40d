#!/usr/bin/env python3
"""Broken files, tried on the real program: each picture, sound file and the clip in turn
missing, empty, truncated, of another format behind the right extension and (pictures) with
absurd dimensions in the header.

A broken picture gives a message box naming the file when the game first needs it, and the
game goes on once the box is dismissed. A broken sound file or clip ends start-up with a
message box and a line on stderr naming the file, and a non-zero exit. Nothing crashes,
nothing hangs.

The table runs on a few private X servers at once. By default every failure mode is tried on
every sound file, the clip and each picture needed in the first seconds of a game (start-up,
the launch and the countdown); each picture needed later (the briefing, game over, the level
backgrounds) is tried with one failure mode, a different one for each. `--full` tries every
mode on every file (several minutes)."""

import os
import shutil
import signal
import subprocess
import sys
import time

from zorvan import (Failure, Field, Pictures, Pilot, Game, check, log, poll, run_scenario,
                    signal_name, LAUNCH_BUTTON, PLAY, SKIP)
from xsession import missing_tools

PICTURE_MODES = ["missing", "empty", "truncated", "other format", "absurd size"]
SOUND_MODES = ["missing", "empty", "truncated", "other format"]

# When each picture is first needed, and how long a case with it may take.
EARLY_PICTURES = ["ZorvanAttack.bmp", "HUD_Standby.bmp", "HUD_Playing.bmp", "Viper3.jpg", "Viper2.jpg", "Viper1.jpg",
                  "BG1.jpg"]
LATE_PICTURES = ["Mission.Bmp", "GameOverHS.jpg", "GameOver.jpg", "BG2.jpg", "BG3.jpg"]
SOUNDS = ["MainTheme.mp3", "LaunchVipers.mp3", "InGame.mp3", "GameOver.mp3", "Explosion.mp3"]
CLIP = "Mine_Black.avi"
SECONDS = {"Mission.Bmp": 14, "GameOverHS.jpg": 9, "GameOver.jpg": 16, "BG2.jpg": 20, "BG3.jpg": 32, "BG1.jpg": 7,
           "Viper2.jpg": 6, "Viper1.jpg": 6, "HUD_Playing.bmp": 5, "Viper3.jpg": 5}


def cases(full):
    table = []
    for name in SOUNDS + [CLIP]:
        table += [(name, mode) for mode in SOUND_MODES]
    for name in EARLY_PICTURES:
        table += [(name, mode) for mode in PICTURE_MODES]
    for i, name in enumerate(LATE_PICTURES):
        modes = PICTURE_MODES if full else [PICTURE_MODES[(i + 2) % len(PICTURE_MODES)]]
        table += [(name, mode) for mode in modes]
    return table


def case_id(case):
    return "%s:%s" % case


# ---- breaking a file ----

def break_file(run_dir, name, mode, originals):
    path = os.path.join(run_dir, name)
    data = originals[name]
    if mode == "missing":
        os.remove(path)
        return
    if mode == "empty":
        data = b""
    elif mode == "truncated":
        data = data[:len(data) // 2]
    elif mode == "other format":
        # A picture gets a sound, a sound or the clip gets a picture.
        other = "Explosion.mp3" if name.lower().endswith((".bmp", ".jpg")) else "BG1.jpg"
        data = originals[other]
    elif mode == "absurd size":
        data = absurd_size(name, data)
    with open(path, "wb") as f:
        f.write(data)


def absurd_size(name, data):
    """The picture with its header claiming a million (BMP) or 65500 (JPEG) pixels a side."""
    data = bytearray(data)
    if name.lower().endswith(".bmp"):
        data[18:22] = (1000000).to_bytes(4, "little")
        data[22:26] = (1000000).to_bytes(4, "little")
        return bytes(data)
    at = 2
    while at + 9 < len(data):
        marker = data[at + 1]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            data[at + 5:at + 7] = (65500).to_bytes(2, "big")
            data[at + 7:at + 9] = (65500).to_bytes(2, "big")
            return bytes(data)
        at += 2 + int.from_bytes(data[at + 2:at + 4], "big")
    raise Failure("no frame header in " + name)


# ---- one case ----

class Case:
    # The game counts a press within half a second of the one before as a double click,
    # which is not a click; a player pressing the launch button again waits that long.
    CLICK_GAP = 0.6

    def __init__(self, xs, args, pictures, originals, name, mode):
        self.xs, self.args, self.pictures, self.name, self.mode = xs, args, pictures, name, mode
        self.originals = originals
        run_dir = os.path.join(args.work_dir, "%s-%s" % (name, mode.replace(" ", "-")))
        self.game = Game(xs, args, run_dir, audio="dummy",
                         prepare=lambda d: break_file(d, name, mode, originals))
        self.run_dir = run_dir
        self.last_click = 0.0

    def repair(self):
        with open(os.path.join(self.run_dir, self.name), "wb") as f:
            f.write(self.originals[self.name])

    def expect_box(self, timeout, when):
        """Waits for the message box, checks that stderr names the file, and dismisses it."""
        game = self.game
        box = poll(lambda: game.exited_early() or game.message_box(), timeout, "a message box " + when)
        check(box is not True, "the program ended instead of showing a message box %s: %s" % (when, game.ended_text()))
        text = poll(lambda: (lambda s: s if '"%s"' % self.name in s else None)(game.stderr_text()), 3,
                    "a message naming %s on stderr" % self.name)
        log("  box %s: %s" % (when, text.strip().splitlines()[-1]))
        game.dismiss(box)

    def launch(self):
        bx, by, bw, bh = LAUNCH_BUTTON
        target = (bx + bw // 2, by + bh // 2)
        x, y = self.xs.pointer()
        for i in range(1, 4):
            self.xs.move(x + (target[0] - x) * i // 3, y + (target[1] - y) * i // 3)
            time.sleep(0.03)
        time.sleep(max(0.1, self.last_click + self.CLICK_GAP - time.monotonic()))
        self.xs.click()
        self.last_click = time.monotonic()

    def launch_works(self):
        """The launch button still starts the countdown."""
        self.launch()
        self.game.wait_picture(self.pictures, "Viper3.jpg", 3, since=self.last_click)

    def play(self):
        """Launches and waits for the first background; returns a pilot for the ship."""
        self.launch()
        self.game.wait_picture(self.pictures, "BG1.jpg", 6, since=self.last_click)
        return Pilot(self.xs, Field(self.pictures, "BG1.jpg"))

    def crash_into_enemy(self, pilot, timeout=8):
        """Flies the ship at the enemy until the game is over (or a message box shows)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.game.message_box():
                return
            frame = self.xs.grab(*PLAY)
            if self.game.play_picture(self.pictures, frame, names=["BG1.jpg", "GameOverHS.jpg", "GameOver.jpg"])[0] \
                    != "BG1.jpg":
                return
            enemies = pilot.enemies(frame)
            if enemies:
                b = enemies[0]
                here = self.xs.pointer()
                goal = ((b[0] + b[2]) // 2, (b[1] + b[3]) // 2)
                step = [max(-40, min(40, g - h)) for g, h in zip(goal, here)]
                pilot.fly_to(here[0] + step[0], here[1] + step[1])
            time.sleep(0.01)
        raise Failure("the enemy could not be met within %d s" % timeout)

    def run(self):
        if self.name.endswith(".mp3") or self.name == CLIP:
            self.start_up_fails()
            return
        self.picture_fails()
        check(self.game.message_box() is None, "another message box is up")
        self.game.close()

    def picture_fails(self):
        game, name = self.game, self.name
        if name in ("ZorvanAttack.bmp", "HUD_Standby.bmp"):
            self.expect_box(10, "at start-up")
            game.wait_window()
            self.launch_works()
        elif name in ("HUD_Playing.bmp", "Viper3.jpg"):
            game.wait_window()
            self.launch()
            self.expect_box(5, "at the launch button")
            self.repair()
            self.launch_works()
        elif name in ("Viper2.jpg", "Viper1.jpg"):
            game.wait_window()
            self.launch()
            self.expect_box(5, "during the countdown")
            game.wait_picture(self.pictures, "BG1.jpg", 4)  # the countdown goes on to the launch
        elif name == "BG1.jpg":
            game.wait_window()
            self.launch()
            self.expect_box(6, "at the launch")
            self.repair()
            self.launch_works()
        elif name == "Mission.Bmp":
            game.wait_window()
            self.expect_box(13, "when the briefing is due")
            self.launch_works()
        elif name == "GameOverHS.jpg":
            game.wait_window()
            self.crash_into_enemy(self.play())
            self.expect_box(5, "at the game over")
            self.launch_works()
        elif name == "GameOver.jpg":
            game.wait_window()
            pilot = self.play()
            pilot.evade(2.0)
            self.crash_into_enemy(pilot)
            game.wait_picture(self.pictures, "GameOverHS.jpg", 5)
            pilot = self.play()  # a shorter second game: no new high score
            self.crash_into_enemy(pilot)
            self.expect_box(5, "at a game over without a new high score")
            self.launch_works()
        elif name in ("BG2.jpg", "BG3.jpg"):
            game.wait_window()
            pilot = self.play()
            pilot.evade(SECONDS[name] - 4, stop=lambda frame: game.message_box() is not None)
            self.expect_box(1, "when the level changes the background")
            # Play goes on: the enemy still flies and ends the game.
            pilot.field.set_background("BG1.jpg")
            self.crash_into_enemy(pilot)
            game.wait_picture(self.pictures, "GameOverHS.jpg", 5)
        else:
            raise Failure("no way to reach " + name)

    def start_up_fails(self):
        game = self.game
        box = poll(lambda: game.exited_early() or game.message_box() or game.find_window(), 10,
                   "a message box at start-up")
        if box is not True and game.find_window() is not None:
            game.window = game.find_window()
            raise Failure("the game window showed although %s is %s" % (self.name, self.mode))
        if box is not True:
            game.dismiss(box)
        try:
            game.proc.wait(5)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 5 s of the message box")
        status = game.proc.returncode
        text = game.stderr_text()
        check(signal_name(status) is None, "the program was killed by %s:\n%s" % (signal_name(status), text))
        game.check_healthy_stderr()
        named = '"%s"' % self.name in text
        check(box is not True, "no message box at start-up; exit status %s:\n%s" % (status, text))
        check(status != 0, "the program ended with status 0")
        check(named, "stderr does not name %s:\n%s" % (self.name, text))
        log("  exit status %d: %s" % (status, text.strip().splitlines()[-1]))


# ---- the table on a few X servers at once ----

def worker(xs, args):
    pictures = Pictures(args.game_dir, args.data_dir, os.path.join(args.work_dir, "cache"))
    originals = {}
    for name in os.listdir(args.game_dir):
        path = os.path.join(args.game_dir, name)
        if os.path.isfile(path) and not name.startswith("Zorvan_Attack"):
            with open(path, "rb") as f:
                originals[name] = f.read()
    failed = []
    for item in args.cases.split(","):
        name, mode = item.split(":")
        log("%s %s" % (name, mode))
        started = time.monotonic()
        case = None
        try:
            case = Case(xs, args, pictures, originals, name, mode)
            case.run()
            log("  ok (%.1f s)" % (time.monotonic() - started))
            shutil.rmtree(case.run_dir, ignore_errors=True)
        except Failure as e:
            log("  FAILED: %s" % e)
            if case is not None:
                case.game.save(case.game.xs.grab(0, 0, 1280, 1024), "%s-%s" % (name, mode.replace(" ", "-")))
            failed.append(item)
        finally:
            if case is not None:
                case.game.kill()
    check(not failed, "%d case(s) failed: %s" % (len(failed), ", ".join(failed)))


def expected_seconds(case):
    name, mode = case
    return SECONDS.get(name, 3)


def main():
    if "--worker" in sys.argv:
        sys.argv.remove("--worker")
        run_scenario(__doc__, worker, extra_args=lambda p: p.add_argument("--cases", required=True))
        return
    full = "--full" in sys.argv
    if full:
        sys.argv.remove("--full")
    jobs = 3
    for a in list(sys.argv):
        if a.startswith("--jobs="):
            jobs = int(a.split("=", 1)[1])
            sys.argv.remove(a)
    lacking = missing_tools()
    if lacking:
        print("SKIPPED: end-to-end scenario needs an X server and pointer tools: " + lacking, flush=True)
        sys.exit(SKIP)
    work = sys.argv[sys.argv.index("--work-dir") + 1]
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    # Longest cases first, dealt out so that the workers finish at about the same time.
    table = sorted(cases(full), key=expected_seconds, reverse=True)
    shares = [[] for _ in range(jobs)]
    loads = [0.0] * jobs
    for case in table:
        i = loads.index(min(loads))
        shares[i].append(case)
        loads[i] += expected_seconds(case)
    log("%d cases on %d X servers" % (len(table), jobs))
    procs = []
    base = [a for a in sys.argv[1:]]
    at = base.index("--work-dir") + 1
    for i, share in enumerate(shares):
        argv = list(base)
        argv[at] = os.path.join(work, "worker-%d" % (i + 1))
        out = open(os.path.join(work, "worker-%d.log" % (i + 1)), "w")
        procs.append((subprocess.Popen([sys.executable, __file__, "--worker", "--keep"] + argv +
                                       ["--cases", ",".join(case_id(c) for c in share)],
                                       stdout=out, stderr=subprocess.STDOUT), out))

    def stop(*_):
        for p, _ in procs:
            if p.poll() is None:
                p.terminate()
        for p, _ in procs:
            p.wait()
        sys.exit(2)

    signal.signal(signal.SIGTERM, stop)
    status = 0
    for i, (p, out) in enumerate(procs):
        p.wait()
        out.close()
        with open(out.name) as f:
            print("---- X server %d ----" % (i + 1))
            print(f.read(), end="", flush=True)
        if p.returncode != 0:
            status = 1
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
        print("all %d cases passed" % len(table))
    else:
        print("work directory kept (screenshots, recordings, logs): " + work)
    sys.exit(status)


if __name__ == "__main__":
    main()
