#!/usr/bin/env python3
"""Measures the game against the SDL2 floor program in Xvfb and writes the results.

Both programs run one after the other in the same X server, with the same scripted input:
start, wait for the briefing, rest, click the launch button, then circle the pointer over the
play area. CPU comes from /proc/<pid>/stat, peak memory from /proc/<pid>/status (VmHWM), and
the rest (timer ticks, frames, first frame and sound, pointer latency) from the report each
program writes to $ZA_BENCH_REPORT when it ends. Python 3 standard library only.
"""

import argparse
import datetime
import json
import math
import os
import platform
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
LAUNCH_BUTTON = (563, 430)
OUTSIDE = (1000, 900)  # a pointer resting off the window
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
        self.proc = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = f"/tmp/.X11-unix/X{self.display[1:]}"
        deadline = now() + 10e9
        while not os.path.exists(socket):
            if now() > deadline or self.proc.poll() is not None:
                sys.exit("Xvfb did not start")
            time.sleep(0.05)
        time.sleep(0.3)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env={**os.environ, "DISPLAY": self.display}, check=True)

    def circle(self, seconds, rx=300, ry=183, period=0.2, arc_deg=100, step=0.01):
        """Starts one xdotool process that circles the pointer round the play area's centre,
        five turns a second on a 600 x 366 ellipse, sweeping its left and right arcs and jumping
        across the top and bottom: the enemies come in at the top and gather in the middle, and
        a ship that sweeps through them there is lost at once."""
        half = math.radians(arc_deg / 2)
        args = []
        for i in range(int(seconds / step)):
            f = (i * step / period) % 1.0
            a = -half + 2 * half * (f / 0.5) if f < 0.5 else math.pi - half + 2 * half * ((f - 0.5) / 0.5)
            args += ["mousemove", str(round(320 + rx * math.cos(a))), str(round(200 + ry * math.sin(a))), "sleep", str(step)]
        return subprocess.Popen(["xdotool", *args], env={**os.environ, "DISPLAY": self.display},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Program:
    def __init__(self, name, exe, cwd):
        self.name, self.exe, self.cwd = name, exe, cwd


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


class Run:
    """One program running under the driver, with its report file."""

    def __init__(self, program, xvfb, work, tag):
        self.program, self.xvfb = program, xvfb
        self.report_file = os.path.join(work, f"{program.name}-{tag}.json")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "ZA_"))}
        # The disk driver's recording goes to memory where it can: a real sound device writes no file.
        self.recording = os.path.join("/dev/shm" if os.path.isdir("/dev/shm") else work, f"za-bench-{os.getpid()}-{program.name}-{tag}.raw")
        env.update(DISPLAY=xvfb.display, SDL_VIDEODRIVER="x11", SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=self.recording, ZA_BENCH_REPORT=self.report_file)
        xvfb.xdotool("mousemove", *OUTSIDE)
        self.t0 = now()
        self.proc = subprocess.Popen([program.exe], cwd=program.cwd, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.samples = []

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
        self.peak_rss_kib = status_kib(self.proc.pid, "VmHWM")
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
                       "won": getattr(self, "won", None), "games": getattr(self, "games", 0)}, f)
        return self


def long_run(program, xvfb, work, tag, args):
    """Rest after the briefing, then games with the pointer circling until one lasts long enough
    for the play window: the first game to outlive the second enemy's arrival by a minute."""
    r = Run(program, xvfb, work, tag)
    sleep_until(r.t0 + 12e9)  # the briefing shows 10 s after start
    r.sample("rest_start")
    sleep_until(r.samples[-1]["t"] + args.rest_seconds * 1e9)
    r.sample("rest_end")
    r.landed()
    r.games = 0
    for game in range(args.games):
        r.games += 1
        xvfb.xdotool("mousemove", *LAUNCH_BUTTON, "click", "1")
        click = now()
        mover = xvfb.circle(3 + args.lead_seconds + args.play_seconds + 5)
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


def startup_run(program, xvfb, work, tag):
    r = Run(program, xvfb, work, tag)
    time.sleep(1.5)
    return r.finish()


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
        v = run.report[key]
        return (v - run.t0) / 1e6 if v else float("nan")
    fig = {}
    for key in ("main_ns", "first_present_ns", "first_sound_ns"):
        values = [ms(r, key) for r in runs]
        fig[key] = {"median": statistics.median(values), "min": min(values), "max": max(values), "all": values}
    marks = {}
    for r in runs:
        for k, v in r.report["marks"].items():
            marks.setdefault(k, []).append((v - r.t0) / 1e6)
    fig["marks"] = {k: statistics.median(v) for k, v in marks.items()}
    return fig


def analyse(runs, starts, bench_json):
    res = {}
    for name in ("floor", "game"):
        r = runs[name]
        if r.won is None:
            sys.exit(f"{name}: no game lasted the play window in {r.games} games")
        rest, rest_x = cpu_percent(r, "rest_start", "rest_end")
        play, play_x = cpu_percent(r, "play_full", "play_end")
        early, early_x = cpu_percent(r, "play_start", "play_full")
        pointer = snapshot(r, "play_end")["pointer"]
        res[name] = {
            "rest_seconds": (snapshot(r, "rest_end")["ns"] - snapshot(r, "rest_start")["ns"]) / 1e9,
            "cpu_rest": rest, "xvfb_rest": rest_x, "cpu_play": play, "xvfb_play": play_x,
            "cpu_early_play": early, "xvfb_early_play": early_x,
            "threads_rest": thread_percent(r, "rest_start", "rest_end"),
            "threads_play": thread_percent(r, "play_full", "play_end"),
            "turns": r.report.get("turns"),
            "wakeups_rest": per_second(r, "rest_start", "rest_end", "wakeups"),
            "presents_rest": per_second(r, "rest_start", "rest_end", "presents"),
            "presents_play": per_second(r, "play_full", "play_end", "presents"),
            "wakeups_play": per_second(r, "play_full", "play_end", "wakeups"),
            "presents_early_play": per_second(r, "play_start", "play_full", "presents"),
            "timers": timer_counts(r),
            "games": r.games,
            "peak_rss_kib": r.peak_rss_kib,
            "decoded_sound_kib": r.report["decoded_sound_bytes"] / 1024,
            "pointer": pointer,
            "startup": startup_figures(starts[name]),
        }
    res["paint_benchmark"] = bench_json
    return res


def verdicts(res):
    g, f = res["game"], res["floor"]
    v = []
    # /proc counts CPU in clock ticks: two readings of each program make two ticks of doubt.
    resolution = 2 * 100 / CLK_TCK / min(g["rest_seconds"], f["rest_seconds"])
    v.append(("At rest: ≤ 0.5 % of one core and ≤ the floor's rest",
              g["cpu_rest"] <= 0.5 and g["cpu_rest"] <= f["cpu_rest"] + resolution,
              f"{g['cpu_rest']:.2f} % (floor {f['cpu_rest']:.2f} %)"))
    ratio = g["cpu_play"] / f["cpu_play"] if f["cpu_play"] else float("inf")
    v.append(("In play: ≤ 1.3 × the floor's CPU", ratio <= 1.3, f"{ratio:.2f} ×"))
    worst = max((abs(t["error_percent"]) for t in g["timers"].values() if t["valid"]), default=float("nan"))
    all_valid = all(t["valid"] for t in g["timers"].values()) and len(g["timers"]) == len(GAME_TIMERS)
    v.append(("Timers: every count within 0.3 % of nominal over 60 s", all_valid and worst <= 0.3,
              f"worst {worst:.3f} %" + ("" if all_valid else " (a timer did not run the whole window)")))
    fp = g["startup"]["first_present_ns"]["median"]
    v.append(("Start-up: first frame within 150 ms of exec", fp <= 150, f"median {fp:.0f} ms, worst {g['startup']['first_present_ns']['max']:.0f} ms"))
    limit = f["peak_rss_kib"] - f["decoded_sound_kib"] + g["decoded_sound_kib"]
    v.append(("Memory: peak RSS ≤ the floor's + the decoded sound", g["peak_rss_kib"] <= limit,
              f"{g['peak_rss_kib'] / 1024:.1f} MiB ≤ {limit / 1024:.1f} MiB"))
    # A move the X server hands over while a frame is being presented waits for that frame, so
    # "one frame" is the next present or the one after a present in flight. A move can wait
    # longer only when the X server itself is slow to deliver it; that happens to the floor too.
    def late_share(p):
        total = p["frames_late_0"] + p["frames_late_1"] + p["frames_late_2"] + p["frames_late_3_or_more"]
        return total, (p["frames_late_2"] + p["frames_late_3_or_more"]) / total if total else 1.0
    total, late = late_share(g["pointer"])
    _, floor_late = late_share(f["pointer"])
    v.append(("Input latency: the moved ship on screen within one frame",
              total > 0 and g["pointer"]["not_followed"] == 0 and late <= 0.001 and late <= floor_late,
              f"{100 * (1 - late):.2f} % of {total} moves within one frame (floor {100 * (1 - floor_late):.2f} %); "
              f"p99 {g['pointer']['latency']['p99_ms']:.1f} ms (floor {f['pointer']['latency']['p99_ms']:.1f} ms)"))
    return v


def markdown(res, args, started):
    g, f = res["game"], res["floor"]
    lines = []
    add = lines.append
    cpu_model = next((l.split(":", 1)[1].strip() for l in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines()
                      if l.startswith("Model name")), platform.processor())
    add(f"Measured {started:%Y-%m-%d %H:%M} UTC on {os.cpu_count()} CPUs ({cpu_model}), load average at start "
        f"{'/'.join(f'{x:.2f}' for x in res['loadavg'])}.")
    add(f"Command: `{args.command}`")
    add("")
    add("| Goal | Met | Figure |")
    add("|---|---|---|")
    for goal, met, figure in verdicts(res):
        add(f"| {goal} | {'yes' if met else '**no**'} | {figure} |")
    add("")
    add("| Measurement | Game | SDL2 floor | Game / floor |")
    add("|---|---:|---:|---:|")

    def row(label, key, fmt="{:.2f}", unit=""):
        a, b = g[key], f[key]
        ratio = f"{a / b:.2f}" if b else "–"
        add(f"| {label} | {fmt.format(a)}{unit} | {fmt.format(b)}{unit} | {ratio} |")

    row("1. CPU at rest (% of one core)", "cpu_rest", unit=" %")
    for part, label_ in (("main", "the loop's thread"), ("sound", "the sound device's thread")):
        add(f"|    {label_} at rest | {g['threads_rest'].get(part, 0):.2f} % | {f['threads_rest'].get(part, 0):.2f} % | |")
    row("   Xvfb's CPU at rest", "xvfb_rest", unit=" %")
    row("   wake-ups per second at rest", "wakeups_rest", "{:.1f}")
    row("   frames per second at rest", "presents_rest", "{:.2f}")
    row("2. CPU in play, both enemies out (% of one core)", "cpu_play", unit=" %")
    for part, label_ in (("main", "the loop's thread"), ("sound", "the sound device's thread")):
        add(f"|    {label_} in play | {g['threads_play'].get(part, 0):.2f} % | {f['threads_play'].get(part, 0):.2f} % | |")
    row("   Xvfb's CPU in play", "xvfb_play", unit=" %")
    cpf = lambda r: 10 * r["cpu_play"] / r["presents_play"] if r["presents_play"] else float("nan")
    add(f"|    CPU per frame in play (ms) | {cpf(g):.3f} | {cpf(f):.3f} | {cpf(g) / cpf(f):.2f} |")
    row("   frames per second in play", "presents_play", "{:.1f}")
    row("   wake-ups per second in play", "wakeups_play", "{:.1f}")
    row("   CPU in early play, one enemy", "cpu_early_play", unit=" %")
    row("   frames per second in early play", "presents_early_play", "{:.1f}")
    for key, label in (("main_ns", "4. exec to main (ms, median)"), ("first_present_ns", "4. exec to first frame (ms, median)"),
                       ("first_sound_ns", "4. exec to first audible sample (ms, median)")):
        a, b = g["startup"][key]["median"], f["startup"][key]["median"]
        add(f"| {label} | {a:.0f} | {b:.0f} | {a / b:.2f} |")
    a, b = g["peak_rss_kib"] / 1024, f["peak_rss_kib"] / 1024
    add(f"| 5. peak resident memory (MiB) | {a:.1f} | {b:.1f} | {a / b:.2f} |")
    add(f"|    decoded sound held (MiB) | {g['decoded_sound_kib'] / 1024:.1f} | {f['decoded_sound_kib'] / 1024:.1f} | |")
    for q in ("p50_ms", "p95_ms", "p99_ms", "max_ms"):
        a, b = g["pointer"]["latency"][q], f["pointer"]["latency"][q]
        add(f"| 6. pointer to frame, {q[:-3]} (ms) | {a:.1f} | {b:.1f} | {a / b if b else float('nan'):.2f} |")
    for name, label in (("game", "Game"), ("floor", "Floor")):
        p = res[name]["pointer"]
        add(f"|    {label}: moves shown by the next frame / after one in flight / later | "
            f"{p['frames_late_0']} / {p['frames_late_1']} / {p['frames_late_2'] + p['frames_late_3_or_more']} | | |")
    add("")
    add("Timers over 60 s, counted against each timer's own schedule: the mine's timer over the rest "
        "(it runs from start-up), the others over the play window with both enemies out:")
    add("")
    add("| Timer | Window (s) | Nominal | Counted | Error | Late p50 / p99 / max (ms) | Slips | Floor's count / nominal, slips |")
    add("|---|---:|---:|---:|---:|---|---:|---:|")
    floor_names = {"ZorvanTimer1": "ZorvanTimer1", "ZorvanTimer2": "ZorvanTimer2", "ScoreTimer": "ScoreTimer",
                   "LevelTimer": "LevelTimer", "MineTimer": "MineTimer"}
    for name, _ in GAME_TIMERS:
        t = g["timers"].get(name)
        ft = f["timers"].get(floor_names[name])
        if t is None:
            continue
        fl = f"{ft['actual']} / {ft['nominal']}, {ft['slips']}" if ft else "–"
        add(f"| {name} | {t['seconds']:.1f} | {t['nominal']} | {t['actual']}{'' if t['valid'] else ' (not running throughout)'} | "
            f"{t['error_percent']:+.3f} % | {t['late_p50_ms']:.1f} / {t['late_p99_ms']:.1f} / {t['late_max_ms']:.1f} | {t['slips']} | {fl} |")
    add("")
    turns = g.get("turns")
    if turns:
        add(f"The game's loop, whole long run: busy per turn p50 {turns['busy']['p50_ms']:.2f} ms, p99 {turns['busy']['p99_ms']:.2f} ms, "
            f"max {turns['busy']['max_ms']:.1f} ms; waits that came back late: p99 {turns['overslept']['p99_ms']:.1f} ms, "
            f"max {turns['overslept']['max_ms']:.1f} ms. Longest turns (game clock ms: busy = events + timers + present + painting):")
        add("")
        for t in sorted(turns["worst"], key=lambda t: -t["busy_ms"]):
            add(f"- at {t['at_ms']} ms: {t['busy_ms']:.1f} ms busy (events {t['events_ms']:.1f}, timers {t['timers_ms']:.1f}, "
                f"present {t['present_ms']:.1f}), woke {t['overslept_ms']} ms after its deadline")
        add("")
    marks = g["startup"]["marks"]
    if marks:
        add("Game start-up steps (median ms after exec): " + ", ".join(f"{k} {v:.0f}" for k, v in marks.items()) +
            f", first frame {g['startup']['first_present_ns']['median']:.0f}, first sound {g['startup']['first_sound_ns']['median']:.0f}.")
        add("")
    add("First frame per run (ms): game " + ", ".join(f"{x:.0f}" for x in g["startup"]["first_present_ns"]["all"]) +
        "; floor " + ", ".join(f"{x:.0f}" for x in f["startup"]["first_present_ns"]["all"]) + ".")
    add("")
    add(f"Games launched before one lasted the play window: game {g['games']}, floor {f['games']}.")
    add("")
    pb = res["paint_benchmark"]
    if pb:
        add("Painting one full play frame (Google Benchmark, `za_paint_benchmark`):")
        add("")
        add("| Frame | CPU time per frame | Frames per second |")
        add("|---|---:|---:|")
        for b in pb.get("benchmarks", []):
            add(f"| {b['name'].split('/', 1)[1].replace('/', ' × ')} | {b['cpu_time']:.0f} {b['time_unit']} | {b['items_per_second']:.0f} |")
        add("")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="the build tree made with -DZA_BENCH=ON")
    ap.add_argument("--rest-seconds", type=float, default=60)
    ap.add_argument("--games", type=int, default=8, help="games to try for one that lasts the play window")
    ap.add_argument("--lead-seconds", type=float, default=30, help="play before the timer window, so both enemies are out")
    ap.add_argument("--play-seconds", type=float, default=60)
    ap.add_argument("--startup-runs", type=int, default=7)
    ap.add_argument("--out", help="Markdown results (default: <build>/bench-results.md)")
    ap.add_argument("--command", default="bench/run.sh")
    ap.add_argument("--reanalyse", metavar="WORK", help="only analyse the files a past run left in WORK")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    game_dir = os.path.join(build, "ZorvanAttack")
    programs = {"game": Program("game", os.path.join(game_dir, "Zorvan_Attack_bench"), game_dir),
                "floor": Program("floor", os.path.join(build, "bench", "za_sdl_floor"), game_dir)}
    started = datetime.datetime.utcnow()
    loadavg = os.getloadavg()
    if args.reanalyse:
        work = args.reanalyse
        starts = {n: [Saved(work, n, f"start{i}") for i in range(args.startup_runs)] for n in ("floor", "game")}
        runs = {n: Saved(work, n, "long") for n in ("floor", "game")}
        with open(os.path.join(work, "meta.json")) as f:
            meta = json.load(f)
        started, loadavg = datetime.datetime.fromisoformat(meta["started"]), meta["loadavg"]
    else:
        work = tempfile.mkdtemp(prefix="za-bench-")
        with open(os.path.join(work, "meta.json"), "w") as f:
            json.dump({"started": started.isoformat(), "loadavg": loadavg}, f)
        starts, runs = measure(args, programs, work)
    finish(args, build, runs, starts, started, loadavg, work)


def measure(args, programs, work):
    xvfb = Xvfb()
    try:
        starts = {"game": [], "floor": []}
        for i in range(args.startup_runs):
            for name in ("floor", "game"):
                starts[name].append(startup_run(programs[name], xvfb, work, f"start{i}"))
                print(f"start-up {name} #{i + 1}: first frame "
                      f"{(starts[name][-1].report['first_present_ns'] - starts[name][-1].t0) / 1e6:.0f} ms", flush=True)
        runs = {}
        for name in ("floor", "game"):
            print(f"long run: {name} (at least {args.rest_seconds + args.lead_seconds + args.play_seconds + 20:.0f} s)", flush=True)
            runs[name] = long_run(programs[name], xvfb, work, "long", args)
    finally:
        xvfb.stop()
    return starts, runs


def finish(args, build, runs, starts, started, loadavg, work):
    bench_exe = os.path.join(build, "bench", "za_paint_benchmark")
    bench_json = {}
    if os.path.exists(bench_exe):
        out = subprocess.run([bench_exe, "--benchmark_format=json", "--benchmark_repetitions=3",
                              "--benchmark_report_aggregates_only=true"], capture_output=True, text=True, check=True)
        bench_json = json.loads(out.stdout)
        bench_json["benchmarks"] = [b for b in bench_json["benchmarks"] if b.get("aggregate_name") == "median"]
    res = analyse(runs, starts, bench_json)
    res["loadavg"] = loadavg
    text = markdown(res, args, started)
    out_md = args.out or os.path.join(build, "bench-results.md")
    with open(out_md, "w") as f:
        f.write(text + "\n")
    with open(os.path.splitext(out_md)[0] + ".json", "w") as f:
        json.dump(res, f, indent=1)
    print(text)
    print(f"\n(written to {out_md}; raw reports in {work})")


if __name__ == "__main__":
    main()
