#!/usr/bin/env python3
"""Measures the game against its SDL2 floors in Xvfb and writes the results.

Four runs make a round, interleaved: the quiet floor (a minimal window playing the title
music), the play floor, the game at 640 x 460 and the game at 1920 x 1380, all in the same X
server with the same scripted input: start, wait for the briefing, rest, click the launch
button, then circle the pointer over the play area. Start-up runs alternate the quiet floor
and the game. CPU comes from /proc/<pid>/stat, peak memory from /proc/<pid>/status (VmHWM),
and the rest (timer ticks, frames, loop turns, first frame and sound, pointer latency) from
the report each program writes to $ZA_BENCH_REPORT when it ends. Figures are given as the
median and the minimum over the rounds. The first pixels are read straight from the X server's
screen in shared memory (Xvfb -shmem). Each start-up runs on every sound server at hand: SDL's
disk driver, PulseAudio on a null sink and PipeWire (the end-to-end rig's servers,
tests/e2e/soundserver.py); the long runs play through the first real one. Python 3 and the
rig's modules.
"""

import argparse
import ctypes
import datetime
import json
import math
import os
import platform
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import soundserver  # noqa: E402  (the end-to-end rig's PulseAudio and PipeWire on null sinks)

CLK_TCK = os.sysconf("SC_CLK_TCK")
OUTSIDE = (2040, 1530)  # a pointer resting off the window (the screen is 2048 x 1536)
# Where the launch button and the play area's centre are at each window size; the status
# strip is 60 pixels high at the bottom and the button sits 511, 12 into it.
LAYOUTS = {"small": {"size": (640, 460), "launch": (563, 430), "centre": (320, 200), "scale": 1},
           "big": {"size": (1920, 1380), "launch": (563, 1350), "centre": (960, 660), "scale": 3}}
GAME_TIMERS = [("ZorvanTimer1", 30), ("ZorvanTimer2", 28), ("ScoreTimer", 100), ("LevelTimer", 3000), ("MineTimer", 50)]


def now():
    return time.monotonic_ns()


def sleep_until(t_ns):
    while True:
        left = (t_ns - now()) / 1e9
        if left <= 0:
            return
        time.sleep(min(left, 0.5))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK  # utime + stime, every thread


def thread_cpu_seconds(pid):
    """CPU of each thread: the loop's ("main"), the sound device's ("sound"), and any other by name."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        kind = "main" if int(tid) == pid else "sound" if name.startswith("SDLAudio") else name
        out[kind] = out.get(kind, 0) + (int(fields[11]) + int(fields[12])) / CLK_TCK
    return out


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Xvfb:
    def __init__(self):
        for n in range(90, 120):
            if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
                self.display = f":{n}"
                break
        else:
            sys.exit("no free X display number")
        # A white root (nothing drawn yet) and the screen in shared memory, where the first
        # pixels a program puts on it can be seen without asking the server.
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "2048x1536x24", "-nolisten", "tcp",
                                      "-shmem", "-wr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = f"/tmp/.X11-unix/X{self.display[1:]}"
        deadline = now() + 10e9
        while not os.path.exists(socket):
            if now() > deadline or self.proc.poll() is not None:
                sys.exit("Xvfb did not start")
            time.sleep(0.05)
        time.sleep(0.3)
        self.screen = SharedScreen(self.proc.pid)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env={**os.environ, "DISPLAY": self.display}, check=True)

    def circle(self, seconds, centre=(320, 200), scale=1, period=0.2, arc_deg=100, step=0.01):
        """Starts one xdotool process that circles the pointer round the play area's centre,
        five turns a second on a 600 x 366 ellipse, sweeping its left and right arcs and jumping
        across the top and bottom: the enemies come in at the top and gather in the middle, and
        a ship that sweeps through them there is lost at once."""
        half = math.radians(arc_deg / 2)
        rx, ry = 300 * scale, 183 * scale
        args = []
        for i in range(int(seconds / step)):
            f = (i * step / period) % 1.0
            a = -half + 2 * half * (f / 0.5) if f < 0.5 else math.pi - half + 2 * half * ((f - 0.5) / 0.5)
            args += ["mousemove", str(round(centre[0] + rx * math.cos(a))), str(round(centre[1] + ry * math.sin(a))), "sleep", str(step)]
        return subprocess.Popen(["xdotool", *args], env={**os.environ, "DISPLAY": self.display},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class SharedScreen:
    """Xvfb's screen in the shared-memory segment it keeps it in (Xvfb -shmem): an XWD dump,
    header first (big-endian words: header size, ..., bits per pixel at word 11, bytes per line
    at 12, colour count at 19), pixels after the header and the colour table."""

    def __init__(self, server_pid):
        self.base = None
        segment = None
        for _ in range(50):
            segment = self._segment_of(server_pid)
            if segment:
                break
            time.sleep(0.1)
        if segment is None:
            sys.exit("Xvfb keeps no screen in shared memory (it needs -shmem)")
        libc = ctypes.CDLL(None, use_errno=True)
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmat.restype = ctypes.c_void_p
        address = libc.shmat(segment[0], None, 0o10000)  # SHM_RDONLY
        if address in (None, ctypes.c_void_p(-1).value):
            sys.exit("cannot attach Xvfb's screen")
        words = struct.unpack(">25I", ctypes.string_at(address, 100))
        self.stride, colours = words[12], words[19]
        self.base = address + words[0] + 12 * colours

    @staticmethod
    def _segment_of(pid):
        best = None
        with open("/proc/sysvipc/shm") as table:
            head = table.readline().split()
            for line in table:
                row = dict(zip(head, line.split()))
                if int(row["cpid"]) == pid and (best is None or int(row["size"]) > best[1]):
                    best = (int(row["shmid"]), int(row["size"]))
        return best

    def rows(self, w, h, step=8):
        """Every step-th row of the rectangle (0, 0, w, h), as one bytes object."""
        return b"".join(ctypes.string_at(self.base + y * self.stride, 4 * w) for y in range(0, h, step))


class FirstPixels(threading.Thread):
    """Watches the top-left 640 x 460 of the screen from just before a program starts and
    notes the moment (CLOCK_MONOTONIC ns) the first of its pixels differ from what was there."""

    def __init__(self, screen):
        super().__init__(daemon=True)
        self.screen, self.before, self.at_ns, self.stopping = screen, screen.rows(640, 460), 0, False
        self.start()

    def run(self):
        while not self.stopping:
            t = now()
            if self.screen.rows(640, 460) != self.before:
                self.at_ns = t
                return
            time.sleep(0.0005)

    def stop(self):
        self.stopping = True
        self.join()
        return self.at_ns


class Sound:
    """Where the programs' sound goes: SDL's disk driver, or a sound server of the end-to-end
    rig's on a null sink ("pulse", "pipewire"), heard by nobody (its recording goes to
    /dev/shm and is thrown away)."""

    def __init__(self, kind, work):
        self.kind, self.server, self.recording = kind, None, None
        if kind != "disk":
            self.recording = os.path.join("/dev/shm" if os.path.isdir("/dev/shm") else work,
                                          f"za-bench-{os.getpid()}-{kind}.raw")
            self.server = soundserver.SERVERS[kind](os.path.join(work, kind), self.recording)

    def env(self, recording):
        if self.server is None:
            return {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": recording}
        return self.server.env()

    def forget(self):
        """Drops what the null sink recorded so far (the recorder writes on into a sparse file)."""
        if self.recording and os.path.exists(self.recording):
            os.truncate(self.recording, 0)

    def close(self):
        if self.server is not None:
            self.server.close()
            if os.path.exists(self.recording):
                os.remove(self.recording)


def sound_kinds(wanted):
    """The sound servers of --sound that this machine has."""
    have = {"disk": True, "pulse": not soundserver.missing(), "pipewire": not soundserver.missing_pipewire()}
    out = [k for k in wanted if have.get(k)]
    for k in wanted:
        if not have.get(k):
            print(f"no {k} sound server here: its runs are left out", flush=True)
    return out


SOUND_TITLES = {"disk": "SDL's disk driver", "pulse": "PulseAudio (null sink)", "pipewire": "PipeWire (null sink)"}


class Program:
    def __init__(self, name, exe, cwd, args=(), layout="small"):
        self.name, self.exe, self.cwd, self.args, self.layout = name, exe, cwd, list(args), LAYOUTS[layout]


class Saved:
    """A run read back from its files in the work directory."""

    def __init__(self, work, name, tag):
        self.report_file = os.path.join(work, f"{name}-{tag}.json")
        with open(self.report_file) as f:
            self.report = json.load(f)
        with open(os.path.join(work, f"{name}-{tag}.samples.json")) as f:
            saved = json.load(f)
        self.t0, self.peak_rss_kib, self.samples = saved["t0"], saved["peak_rss_kib"], saved["samples"]
        self.won, self.games = saved["won"], saved["games"]
        self.load = saved.get("load", [])
        self.first_pixels_ns = saved.get("first_pixels_ns", 0)


class Run:
    """One program running under the driver, with its report file."""

    def __init__(self, program, xvfb, work, tag, sound):
        self.program, self.xvfb = program, xvfb
        self.report_file = os.path.join(work, f"{program.name}-{tag}.json")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "ZA_"))}
        # The disk driver's recording goes to memory where it can: a real sound device writes no file.
        self.recording = os.path.join("/dev/shm" if os.path.isdir("/dev/shm") else work, f"za-bench-{os.getpid()}-{program.name}-{tag}.raw")
        env.update(DISPLAY=xvfb.display, SDL_VIDEODRIVER="x11", ZA_BENCH_REPORT=self.report_file, **sound.env(self.recording))
        xvfb.xdotool("mousemove", *OUTSIDE)
        self.load = [os.getloadavg()[0]]
        self.first_pixels = FirstPixels(xvfb.screen)
        self.t0 = now()
        self.proc = subprocess.Popen([program.exe, *program.args], cwd=program.cwd, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.samples = []
        if program.layout["size"] != (640, 460):
            # No window manager: the driver sizes the window as a player would drag it.
            deadline = now() + 10e9
            while now() < deadline:
                found = subprocess.run(["xdotool", "search", "--name", "^Zorvan Attack$"], capture_output=True, text=True,
                                       env={**os.environ, "DISPLAY": xvfb.display})
                if found.stdout.split():
                    xvfb.xdotool("windowsize", found.stdout.split()[0], *program.layout["size"])
                    break
                time.sleep(0.05)

    def sample(self, label):
        """Asks for a snapshot and notes the CPU of the program and of Xvfb at this moment."""
        self.proc.send_signal(signal.SIGUSR1)
        s = {"label": label, "t": now(), "cpu": cpu_seconds(self.proc.pid), "xvfb_cpu": cpu_seconds(self.xvfb.proc.pid),
             "threads": thread_cpu_seconds(self.proc.pid)}
        self.samples.append(s)
        return s

    def landed(self, timeout=2.0, key="signals", count=None):
        """The program's snapshot for the latest sample, once it has taken it (or None)."""
        count = len(self.samples) if count is None else count
        deadline = now() + timeout * 1e9
        while now() < deadline:
            try:
                with open(self.report_file + ".live") as f:
                    shot = json.load(f)
                if shot[key] >= count:
                    return shot
            except (OSError, ValueError):
                pass
            time.sleep(0.02)
        return None

    def playing(self):
        """Whether the ship is on screen, from a fresh look that leaves the counts alone."""
        self.peeks = getattr(self, "peeks", 0) + 1
        self.proc.send_signal(signal.SIGUSR2)
        shot = self.landed(key="peeks", count=self.peeks)
        return bool(shot and shot["playing"])

    def finish(self):
        self.first_pixels_ns = self.first_pixels.stop()
        self.peak_rss_kib = status_kib(self.proc.pid, "VmHWM")
        self.load.append(os.getloadavg()[0])
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if os.path.exists(self.recording):
            os.remove(self.recording)
        with open(self.report_file) as f:
            self.report = json.load(f)
        with open(os.path.splitext(self.report_file)[0] + ".samples.json", "w") as f:
            json.dump({"t0": self.t0, "peak_rss_kib": self.peak_rss_kib, "samples": self.samples,
                       "won": getattr(self, "won", None), "games": getattr(self, "games", 0), "load": self.load,
                       "first_pixels_ns": self.first_pixels_ns}, f)
        return self


def long_run(program, xvfb, work, tag, args, sound):
    """Rest after the briefing, then games with the pointer circling until one lasts long enough
    for the play window: the first game to outlive the second enemy's arrival by a minute."""
    r = Run(program, xvfb, work, tag, sound)
    sleep_until(r.t0 + 12e9)  # the briefing shows 10 s after start
    r.sample("rest_start")
    sleep_until(r.samples[-1]["t"] + args.rest_seconds * 1e9)
    r.sample("rest_end")
    r.landed()
    r.games = 0
    if program.name == "quiet":  # the floor at rest has no game to play
        r.won = 0
        return r.finish()
    for game in range(args.games):
        r.games += 1
        xvfb.xdotool("mousemove", *program.layout["launch"], "click", "1")
        click = now()
        mover = xvfb.circle(3 + args.lead_seconds + args.play_seconds + 5, program.layout["centre"], program.layout["scale"])
        marks = [(click + 4e9, "play_start"), (click + (3 + args.lead_seconds) * 1e9, "play_full"),
                 (click + (3 + args.lead_seconds + args.play_seconds) * 1e9, "play_end")]
        lost = False
        while marks and not lost:
            when, what = marks[0]
            if now() >= when:
                r.sample(f"{what}#{game}")
                r.landed()
                marks.pop(0)
                continue
            time.sleep(min(1.0, max(0.0, (when - now()) / 1e9)))
            if now() > click + 4e9 and now() < when and not r.playing():
                lost = True
        mover.terminate()
        mover.wait()
        if not lost:
            r.won = game
            break
        print(f"  {program.name}: ship lost {(now() - click) / 1e9:.0f} s after launch, launching again", flush=True)
        time.sleep(1.0)
    else:
        r.won = None
    return r.finish()


def startup_run(program, xvfb, work, tag, sound):
    r = Run(program, xvfb, work, tag, sound)
    time.sleep(1.5)
    r.finish()
    sound.forget()
    time.sleep(0.3)  # the window's place is white again before the next one starts
    return r


# ---- analysis ----

def label(run, name):
    return name if name.startswith("rest") else f"{name}#{run.won}"


def cpu_percent(run, a, b):
    a, b = label(run, a), label(run, b)
    sa = next(s for s in run.samples if s["label"] == a)
    sb = next(s for s in run.samples if s["label"] == b)
    wall = (sb["t"] - sa["t"]) / 1e9
    return 100 * (sb["cpu"] - sa["cpu"]) / wall, 100 * (sb["xvfb_cpu"] - sa["xvfb_cpu"]) / wall


def thread_percent(run, a, b):
    a, b = label(run, a), label(run, b)
    sa = next(s for s in run.samples if s["label"] == a)
    sb = next(s for s in run.samples if s["label"] == b)
    wall = (sb["t"] - sa["t"]) / 1e9
    return {k: 100 * (v - sa["threads"].get(k, 0)) / wall for k, v in sb["threads"].items()}


def snapshot(run, name):
    """The snapshot the program took for a sample: the first that counts its signal."""
    i = [s["label"] for s in run.samples].index(label(run, name))
    return next(s for s in run.report["snapshots"] if s["signals"] >= i + 1)


def per_second(run, a, b, key):
    sa, sb = snapshot(run, a), snapshot(run, b)
    if sb["ns"] == sa["ns"]:  # a program asleep with nothing to do takes no snapshot in between
        return float("nan")
    return (sb[key] - sa[key]) / ((sb["ns"] - sa["ns"]) / 1e9)


def timer_counts(run):
    """Ticks between two snapshots against the schedule each timer started at: the mine's timer
    over the rest (it runs from start-up, and a lost game stops it), the others over play."""
    out = {}
    for name, interval in GAME_TIMERS:
        sa, sb = (snapshot(run, "rest_start"), snapshot(run, "rest_end")) if name == "MineTimer" else \
            (snapshot(run, "play_full"), snapshot(run, "play_end"))
        ta, tb = sa["timers"].get(name), sb["timers"].get(name)
        if ta is None or tb is None:
            continue
        ok = ta["running"] and tb["running"] and ta["anchor_ms"] == tb["anchor_ms"]
        anchor = ta["anchor_ms"]
        nominal = (sb["cut_ms"] - anchor) // interval - (sa["cut_ms"] - anchor) // interval
        actual = tb["ticks"] - ta["ticks"]
        late = run.report["timers"][name]["late"]
        out[name] = {"valid": ok, "nominal": nominal, "actual": actual, "seconds": (sb["cut_ms"] - sa["cut_ms"]) / 1000,
                     "error_percent": 100 * (actual - nominal) / nominal if nominal else float("nan"),
                     "late_p50_ms": late["p50_ms"], "late_p99_ms": late["p99_ms"], "late_max_ms": late["max_ms"],
                     "late_over_2ms": run.report["timers"][name]["late_over_2ms"],
                     "slips": run.report["timers"][name]["slips"], "ticks_in_run": late["count"]}
    return out


def startup_figures(runs):
    def ms(run, key):
        v = run.first_pixels_ns if key == "first_pixels_ns" else run.report[key]
        return (v - run.t0) / 1e6 if v else float("nan")
    fig = {}
    for key in ("main_ns", "first_present_ns", "first_pixels_ns", "first_sound_ns"):
        values = [ms(r, key) for r in runs]
        fig[key] = {"median": statistics.median(values), "min": min(values), "max": max(values), "all": values}
    marks = {}
    for r in runs:
        for k, v in r.report["marks"].items():
            marks.setdefault(k, []).append((v - r.t0) / 1e6)
    fig["marks"] = {k: statistics.median(v) for k, v in marks.items()}
    return fig


NAMES = ("quiet", "floor", "game", "game_big")
TITLES = {"quiet": "minimal window with music", "floor": "play floor", "game": "game 640 × 460", "game_big": "game 1920 × 1380"}


def one_run(r):
    """The figures of one long run."""
    out = {"load": r.load, "peak_rss_kib": r.peak_rss_kib, "decoded_sound_kib": r.report["decoded_sound_bytes"] / 1024,
           "turns": r.report.get("turns"), "games": r.games}
    out["cpu_rest"], out["xvfb_rest"] = cpu_percent(r, "rest_start", "rest_end")
    out["threads_rest"] = thread_percent(r, "rest_start", "rest_end")
    out["wakeups_rest"] = per_second(r, "rest_start", "rest_end", "wakeups")
    out["presents_rest"] = per_second(r, "rest_start", "rest_end", "presents")
    if r.program_name != "quiet":
        if r.won is None:
            sys.exit(f"{r.program_name}: no game lasted the play window in {r.games} games")
        out["cpu_play"], out["xvfb_play"] = cpu_percent(r, "play_full", "play_end")
        out["threads_play"] = thread_percent(r, "play_full", "play_end")
        out["presents_play"] = per_second(r, "play_full", "play_end", "presents")
        out["wakeups_play"] = per_second(r, "play_full", "play_end", "wakeups")
        out["timers"] = timer_counts(r)
        out["pointer"] = snapshot(r, "play_end")["pointer"]
    return out


def spread(values):
    values = [v for v in values if v is not None and not (isinstance(v, float) and math.isnan(v))]
    if not values:
        return {"median": float("nan"), "min": float("nan"), "all": []}
    return {"median": statistics.median(values), "min": min(values), "all": values}


def analyse(rounds, starts, bench_json):
    res = {"rounds": [{n: one_run(r) for n, r in rnd.items()} for rnd in rounds]}
    fig = {}
    for n in NAMES:
        runs = [rnd[n] for rnd in res["rounds"] if n in rnd]
        for key in ("cpu_rest", "cpu_play", "presents_play", "wakeups_rest", "presents_rest", "wakeups_play", "xvfb_play"):
            fig[(n, key)] = spread([r.get(key) for r in runs])
        fig[(n, "mem")] = spread([r["peak_rss_kib"] / 1024 for r in runs])
        fig[(n, "mem_less_sound")] = spread([(r["peak_rss_kib"] - r["decoded_sound_kib"]) / 1024 for r in runs])
        fig[(n, "sound")] = spread([r["decoded_sound_kib"] / 1024 for r in runs])
        fig[(n, "longest_turn")] = spread([r["turns"]["busy"]["max_ms"] if r.get("turns") else None for r in runs])
    # Ratios per round (the programs of one round ran side by side), then their spread.
    def ratio(a, ka, b, kb):
        return spread([ra[a][ka] / ra[b][kb] if ra[b].get(kb) else None for ra in res["rounds"]])
    res["ratios"] = {
        "rest": ratio("game", "cpu_rest", "quiet", "cpu_rest"),
        "play": ratio("game", "cpu_play", "floor", "cpu_play"),
        "big": ratio("game_big", "cpu_play", "game", "cpu_play"),
        "mem": spread([(rnd["game"]["peak_rss_kib"] - rnd["game"]["decoded_sound_kib"]) / rnd["quiet"]["peak_rss_kib"] for rnd in res["rounds"]]),
        # All of it, the decoded sound included, against the window that plays the same music.
        "mem_all": spread([rnd["game"]["peak_rss_kib"] / rnd["quiet"]["peak_rss_kib"] for rnd in res["rounds"]]),
        # The same with the window's own decoded music taken away too: both without their sound.
        "mem_both": spread([(rnd["game"]["peak_rss_kib"] - rnd["game"]["decoded_sound_kib"]) /
                            (rnd["quiet"]["peak_rss_kib"] - rnd["quiet"]["decoded_sound_kib"]) for rnd in res["rounds"]]),
    }
    res["figures"] = {f"{n}.{k}": v for (n, k), v in fig.items()}
    # A run of long runs only (--startup-runs 0) has no start-up figures.
    res["startup"] = {k: {n: startup_figures(runs) for n, runs in by_name.items()}
                      for k, by_name in starts.items() if all(by_name.values())}
    for k, st in res["startup"].items():
        for key, name in (("first_present_ns", "first_frame"), ("first_pixels_ns", "first_pixels"), ("first_sound_ns", "first_sound")):
            g, q = st["game"][key], st["quiet"][key]
            res["ratios"][f"{name}.{k}"] = {"median": g["median"] / q["median"], "min": g["min"] / q["min"],
                                            "late_ms": g["median"] - q["median"]}
    worst_timer = []
    for rnd in res["rounds"]:
        for t in rnd["game"]["timers"].values():
            if t["valid"]:
                worst_timer.append(abs(t["error_percent"]))
    res["worst_timer_percent"] = max(worst_timer) if worst_timer else float("nan")
    res["paint_benchmark"] = bench_json
    return res


def verdicts(res):
    r, f = res["ratios"], res["figures"]
    longest = max(f["game.longest_turn"]["all"] + f["game_big.longest_turn"]["all"], default=float("nan"))
    starting = []
    for k in res["startup"]:
        st = res["startup"][k]
        px, snd = r[f"first_pixels.{k}"], r[f"first_sound.{k}"]
        if k != "disk":
            starting.append((f"First pixels on screen with {SOUND_TITLES[k]}: ≤ 1.2 × the minimal window", px["median"] <= 1.2,
                             f"{px['median']:.2f} × (min {px['min']:.2f}); game {st['game']['first_pixels_ns']['median']:.0f} ms, "
                             f"window {st['quiet']['first_pixels_ns']['median']:.0f} ms"))
            starting.append((f"First audible sample with {SOUND_TITLES[k]}: no later than the minimal window's", snd["median"] <= 1.0,
                             f"game {st['game']['first_sound_ns']['median']:.0f} ms, window {st['quiet']['first_sound_ns']['median']:.0f} ms"))
    disk = res["startup"].get("disk")
    if disk:
        ff = r["first_frame.disk"]
        starting.append(("First frame presented (disk driver): ≤ 1.5 × the minimal window", ff["median"] <= 1.5,
                         f"{ff['median']:.2f} × (min {ff['min']:.2f}); game {disk['game']['first_present_ns']['median']:.0f} ms, "
                         f"window {disk['quiet']['first_present_ns']['median']:.0f} ms"))
    if not res["rounds"]:  # start-ups only (--rounds 0)
        return starting
    return starting + [
        ("Rest: ≤ 1.2 × the minimal window playing the same music", r["rest"]["median"] <= 1.2,
         f"{r['rest']['median']:.2f} × (min {r['rest']['min']:.2f}); game {f['game.cpu_rest']['median']:.2f} %, "
         f"window with music {f['quiet.cpu_rest']['median']:.2f} %"),
        ("Play at 640 × 460: ≤ 1.3 × the play floor", r["play"]["median"] <= 1.3,
         f"{r['play']['median']:.2f} × (min {r['play']['min']:.2f}); game {f['game.cpu_play']['median']:.2f} %, "
         f"floor {f['floor.cpu_play']['median']:.2f} %"),
        ("Play at 1920 × 1380: ≤ 1.5 × the game at 640 × 460", r["big"]["median"] <= 1.5,
         f"{r['big']['median']:.2f} × (min {r['big']['min']:.2f}); {f['game_big.cpu_play']['median']:.2f} %"),
        ("Longest loop turn ≤ 20 ms", longest <= 20, f"{longest:.1f} ms (game's runs at both sizes, whole runs)"),
        ("Timers: every count within 0.3 % over the play window", res["worst_timer_percent"] <= 0.3,
         f"worst {res['worst_timer_percent']:.3f} %"),
        ("Memory: peak RSS less the decoded sound ≤ 1.5 × the minimal window with music", r["mem"]["median"] <= 1.5,
         f"{r['mem']['median']:.2f} × (min {r['mem']['min']:.2f}); {f['game.mem_less_sound']['median']:.1f} MiB against "
         f"{f['quiet.mem']['median']:.1f} MiB, which holds {f['quiet.sound']['median']:.1f} MiB of decoded music"),
        ("Memory, both without their decoded sound: ≤ 1.5 ×", r["mem_both"]["median"] <= 1.5,
         f"{r['mem_both']['median']:.2f} × (min {r['mem_both']['min']:.2f}); {f['game.mem_less_sound']['median']:.1f} MiB against "
         f"{f['quiet.mem_less_sound']['median']:.1f} MiB"),
        ("Memory, all of it (decoded sound included): ≤ 1.5 × the minimal window with music", r["mem_all"]["median"] <= 1.5,
         f"{r['mem_all']['median']:.2f} × (min {r['mem_all']['min']:.2f}); {f['game.mem']['median']:.1f} MiB against "
         f"{f['quiet.mem']['median']:.1f} MiB"),
    ]


def markdown(res, args, started):
    lines = []
    add = lines.append
    cpu_model = next((l.split(":", 1)[1].strip() for l in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines()
                      if l.startswith("Model name")), platform.processor())
    add(f"Measured {started:%Y-%m-%d %H:%M} UTC on {os.cpu_count()} CPUs ({cpu_model}), build type {args.build_type}; "
        f"load average at the start {'/'.join(f'{x:.2f}' for x in res['loadavg'])}, at the end "
        f"{'/'.join(f'{x:.2f}' for x in res['loadavg_end'])}.")
    add(f"Command: `{args.command}`; {len(res['rounds'])} rounds of long runs (rest {args.rest_seconds:.0f} s, "
        f"play window {args.play_seconds:.0f} s after {args.lead_seconds:.0f} s of play) through {SOUND_TITLES[res['long_sound']]}, "
        f"{args.startup_runs} start-ups of each program through each of: {', '.join(SOUND_TITLES[k] for k in res['startup'])}.")
    add("")
    add("| Goal | Met | Figure (median over rounds) |")
    add("|---|---|---|")
    for goal, met, figure in verdicts(res):
        add(f"| {goal} | {'yes' if met else '**no**'} | {figure} |")
    add("")
    add("| Measurement (median / min over rounds) | " + " | ".join(TITLES[n] for n in NAMES) + " |")
    add("|---|" + "---:|" * len(NAMES))
    f = res["figures"]

    def row(label, key, fmt="{:.2f}"):
        cells = []
        for n in NAMES:
            v = f.get(f"{n}.{key}")
            cells.append("–" if v is None or not v["all"] else f"{fmt.format(v['median'])} / {fmt.format(v['min'])}")
        add(f"| {label} | " + " | ".join(cells) + " |")

    row("CPU at rest (% of one core)", "cpu_rest")
    row("wake-ups per second at rest", "wakeups_rest", "{:.1f}")
    row("frames per second at rest", "presents_rest", "{:.1f}")
    row("CPU in play (% of one core)", "cpu_play")
    row("Xvfb's CPU in play (%)", "xvfb_play")
    row("frames per second in play", "presents_play", "{:.1f}")
    row("wake-ups per second in play", "wakeups_play", "{:.1f}")
    row("longest loop turn (ms)", "longest_turn", "{:.1f}")
    row("peak resident memory (MiB)", "mem", "{:.1f}")
    row("decoded sound held (MiB)", "sound", "{:.1f}")
    row("peak RSS less the decoded sound (MiB)", "mem_less_sound", "{:.1f}")
    add("")
    add("Start-up (ms after exec, median / min over the start-up runs):")
    add("")
    add("| Sound | Program | to main | to first present | to first pixels on screen | to first audible sample |")
    add("|---|---|---:|---:|---:|---:|")
    for k, st in res["startup"].items():
        for n in ("quiet", "game"):
            add(f"| {SOUND_TITLES[k]} | {TITLES[n]} | " + " | ".join(
                f"{st[n][key]['median']:.0f} / {st[n][key]['min']:.0f}"
                for key in ("main_ns", "first_present_ns", "first_pixels_ns", "first_sound_ns")) + " |")
    add("")
    add("Load average (1 min) at the start and end of each run, in run order:")
    add("")
    for i, rnd in enumerate(res["rounds"]):
        add(f"- round {i + 1}: " + ", ".join(f"{TITLES[n]} {rnd[n]['load'][0]:.2f} → {rnd[n]['load'][-1]:.2f}" for n in NAMES if n in rnd))
    add("")
    for k, st in res["startup"].items():
        add(f"First pixels per start-up run with {SOUND_TITLES[k]} (ms): game " +
            ", ".join(f"{x:.0f}" for x in st["game"]["first_pixels_ns"]["all"]) +
            "; minimal window " + ", ".join(f"{x:.0f}" for x in st["quiet"]["first_pixels_ns"]["all"]) + ".")
        if st["game"]["marks"]:
            add(f"Game start-up steps with {SOUND_TITLES[k]} (median ms after exec): " +
                ", ".join(f"{m} {v:.0f}" for m, v in sorted(st["game"]["marks"].items(), key=lambda kv: kv[1])) + ".")
        add("")
    add("")
    add("Timers of the game at 640 × 460 over the play window (each round):")
    add("")
    add("| Round | Timer | Window (s) | Nominal | Counted | Error | Late p50 / p99 / max (ms) | Slips |")
    add("|---|---|---:|---:|---:|---:|---|---:|")
    for i, rnd in enumerate(res["rounds"]):
        for name, t in rnd["game"]["timers"].items():
            add(f"| {i + 1} | {name} | {t['seconds']:.1f} | {t['nominal']} | {t['actual']}{'' if t['valid'] else ' (not running throughout)'} | "
                f"{t['error_percent']:+.3f} % | {t['late_p50_ms']:.1f} / {t['late_p99_ms']:.1f} / {t['late_max_ms']:.1f} | {t['slips']} |")
    add("")
    for n in ("game", "game_big"):
        for i, rnd in enumerate(res["rounds"]):
            turns = rnd[n].get("turns")
            if not turns:
                continue
            add(f"Longest loop turns, {TITLES[n]}, round {i + 1} (busy = events + timers + present + painting): " +
                "; ".join(f"{t['busy_ms']:.1f} ms at {t['at_ms']} ms (present {t['present_ms']:.1f})"
                          for t in sorted(turns["worst"], key=lambda t: -t["busy_ms"])[:3]) + ".")
    add("")
    pb = res["paint_benchmark"]
    if pb:
        add("Painting (Google Benchmark, `za_paint_benchmark`): one play frame's changes, a whole frame, and a new level's background:")
        add("")
        add("| Benchmark | CPU time | Per second |")
        add("|---|---:|---:|")
        for b in pb.get("benchmarks", []):
            add(f"| {b['name'].replace('_median', '')} | {b['cpu_time']:.1f} {b['time_unit']} | {b.get('items_per_second', 0):.0f} |")
        add("")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="the build tree made with -DZA_BENCH=ON")
    ap.add_argument("--build-type", default="RelWithDebInfo")
    ap.add_argument("--rounds", type=int, default=2, help="rounds of the four long runs")
    ap.add_argument("--rest-seconds", type=float, default=60)
    ap.add_argument("--games", type=int, default=8, help="games to try for one that lasts the play window")
    ap.add_argument("--lead-seconds", type=float, default=30, help="play before the timer window, so both enemies are out")
    ap.add_argument("--play-seconds", type=float, default=60)
    ap.add_argument("--startup-runs", type=int, default=7)
    ap.add_argument("--sound", default="disk,pulse,pipewire",
                    help="where the start-ups play (disk, pulse, pipewire; those this machine lacks are left out)")
    ap.add_argument("--long-sound", help="where the long runs play (default: the first real sound server of --sound)")
    ap.add_argument("--out", help="Markdown results (default: <build>/bench-results.md)")
    ap.add_argument("--command", default="bench/run.sh")
    ap.add_argument("--reanalyse", metavar="WORK", help="only analyse the files a past run left in WORK")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    game_dir = os.path.join(build, "ZorvanAttack")
    floor = os.path.join(build, "bench", "za_sdl_floor")
    game = os.path.join(game_dir, "Zorvan_Attack_bench")
    programs = {"quiet": Program("quiet", floor, game_dir, ["--quiet"]), "floor": Program("floor", floor, game_dir),
                "game": Program("game", game, game_dir), "game_big": Program("game_big", game, game_dir, layout="big")}
    started = datetime.datetime.utcnow()
    loadavg = os.getloadavg()
    if args.reanalyse:
        work = args.reanalyse
        with open(os.path.join(work, "meta.json")) as f:
            meta = json.load(f)
        started, loadavg, rounds_done = datetime.datetime.fromisoformat(meta["started"]), meta["loadavg"], meta["rounds"]
        args.long_sound = meta["long_sound"]
        starts = {k: {n: [Saved(work, n, f"{k}-start{i}") for i in range(args.startup_runs)] for n in ("quiet", "game")}
                  for k in meta["sounds"]}
        rounds = [{n: saved(work, n, f"long{i}") for n in NAMES} for i in range(rounds_done)]
    else:
        work = tempfile.mkdtemp(prefix="za-bench-")
        sounds = sound_kinds(args.sound.split(","))
        if not args.long_sound:
            args.long_sound = next((k for k in sounds if k != "disk"), "disk")
        with open(os.path.join(work, "meta.json"), "w") as f:
            json.dump({"started": started.isoformat(), "loadavg": loadavg, "rounds": args.rounds, "sounds": sounds,
                       "long_sound": args.long_sound}, f)
        args.sounds = sounds
        starts, rounds = measure(args, programs, work)
    finish(args, build, rounds, starts, started, loadavg, work)


def saved(work, name, tag):
    s = Saved(work, name, tag)
    s.program_name = name
    return s


def measure(args, programs, work):
    xvfb = Xvfb()
    try:
        starts = {}
        for k in args.sounds:
            sound = Sound(k, work)
            try:
                starts[k] = {"game": [], "quiet": []}
                for i in range(args.startup_runs):
                    for name in ("quiet", "game"):
                        r = startup_run(programs[name], xvfb, work, f"{k}-start{i}", sound)
                        starts[k][name].append(r)
                        print(f"start-up {k} {name} #{i + 1}: first pixels {(r.first_pixels_ns - r.t0) / 1e6:.0f} ms, "
                              f"first sound {(r.report['first_sound_ns'] - r.t0) / 1e6:.0f} ms", flush=True)
            finally:
                sound.close()
        rounds = []
        sound = Sound(args.long_sound, work) if args.rounds else None
        try:
            for i in range(args.rounds):
                rnd = {}
                for name in NAMES:
                    print(f"round {i + 1}, long run: {name} (load {os.getloadavg()[0]:.2f})", flush=True)
                    rnd[name] = long_run(programs[name], xvfb, work, f"long{i}", args, sound)
                    sound.forget()
                    rnd[name].program_name = name
                rounds.append(rnd)
        finally:
            if sound:
                sound.close()
    finally:
        xvfb.stop()
    return starts, rounds


def finish(args, build, rounds, starts, started, loadavg, work):
    bench_exe = os.path.join(build, "bench", "za_paint_benchmark")
    bench_json = {}
    if os.path.exists(bench_exe):
        out = subprocess.run([bench_exe, "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], capture_output=True, text=True, check=True)
        bench_json = json.loads(out.stdout)
        bench_json["benchmarks"] = [b for b in bench_json["benchmarks"] if b.get("aggregate_name") == "median"]
    res = analyse(rounds, starts, bench_json)
    res["long_sound"] = args.long_sound
    res["loadavg"] = loadavg
    res["loadavg_end"] = os.getloadavg()
    text = markdown(res, args, started)
    out_md = args.out or os.path.join(build, "bench-results.md")
    with open(out_md, "w") as f:
        f.write(text + "\n")
    with open(os.path.splitext(out_md)[0] + ".json", "w") as f:
        json.dump(res, f, indent=1, default=str)
    print(text)
    print(f"\n(written to {out_md}; raw reports in {work})")


if __name__ == "__main__":
    main()
