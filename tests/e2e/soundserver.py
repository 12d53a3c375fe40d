"""A sound server of our own for one run of the game: a null sink that plays on the system
clock like a real sound card, and `parec` recording everything it plays into a file of raw
signed 16-bit stereo samples at 44.1 kHz. Its sockets, runtime folder and home are private,
so several run side by side with anyone else's on the same machine. `SoundServer` is
PulseAudio; `PipeWire` is PipeWire with its session manager and its PulseAudio server, as
most desktops run them now. Both have the same face: env(), stop_server(), close()."""

import os
import shutil
import subprocess
import time

from xsession import stop

SINK = "rec"


def missing():
    """The sound-server programs this machine lacks, as a list."""
    return [tool for tool in ("pulseaudio", "parec", "pactl") if shutil.which(tool) is None]


def missing_pipewire():
    """The programs PipeWire as a sound server needs that this machine lacks, as a list."""
    return [tool for tool in ("pipewire", "wireplumber", "pipewire-pulse", "pw-cli", "dbus-daemon", "parec", "pactl")
            if shutil.which(tool) is None]


def record(server, recording_path):
    """Starts `parec` on the server's sink monitor, writing into recording_path, as
    server.recorder; returns the open recording. Returns once the recorder is listening."""
    recording = open(recording_path, "wb")
    server.recorder = subprocess.Popen(
        ["parec", "-d", SINK + ".monitor", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"],
        env=server._env, stdout=recording, stderr=server._log)
    # The sink plays silence while nothing sounds, so the first bytes mean the recorder is
    # listening: only then may the game start, or the recording would miss its first notes.
    deadline = time.monotonic() + 20
    while os.path.getsize(recording_path) == 0:
        if server.recorder.poll() is not None or time.monotonic() > deadline:
            recording.close()
            server.close()
            raise RuntimeError("the sound server's recorder did not start (see %s)" % server._log.name)
        time.sleep(0.02)
    return recording


class SoundServer:
    def __init__(self, folder, recording_path):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.socket = os.path.join(folder, "native")
        config = os.path.join(folder, "server.pa")
        with open(config, "w") as f:
            f.write("load-module module-null-sink sink_name=%s format=s16le rate=44100 channels=2\n" % SINK)
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n" % self.socket)
            f.write("set-default-sink %s\n" % SINK)
        self._env = dict(os.environ)
        self._env.update({"XDG_RUNTIME_DIR": runtime, "HOME": folder, "PULSE_SERVER": "unix:" + self.socket})
        self._env.pop("PULSE_COOKIE", None)
        self._log = open(os.path.join(folder, "pulseaudio.log"), "wb")
        # As root the server warns that it should not run as root; it runs all the same.
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=stderr"], env=self._env, stdout=self._log, stderr=subprocess.STDOUT)
        self.recorder = None
        deadline = time.monotonic() + 20
        while subprocess.run(["pactl", "info"], env=self._env, capture_output=True).returncode != 0:
            if self.server.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("the sound server did not start (see %s)" % self._log.name)
            time.sleep(0.05)
        self._recording = record(self, recording_path)

    def env(self):
        """What a program needs in its environment to play through this server."""
        return {"PULSE_SERVER": "unix:" + self.socket, "SDL_AUDIODRIVER": "pulseaudio",
                "XDG_RUNTIME_DIR": self._env["XDG_RUNTIME_DIR"]}

    def stop_server(self):
        """Stops the server under a game that plays through it, as a crash or a logout would."""
        stop(self.server)

    def close(self):
        for proc in (self.recorder, self.server):
            stop(proc)
        if getattr(self, "_recording", None):
            self._recording.close()
        self._log.close()


# PipeWire plays the game's 44.1 kHz sound bit for bit only when its graph runs at that rate
# (by default it runs at 48 kHz and resamples every stream).
_PIPEWIRE_RATE = """context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
"""


# The session manager watches for sound cards, cameras and Bluetooth devices; the null sink
# needs none of them, and a busy machine starts it quicker without.
_WIREPLUMBER_MONITORS_OFF = {
    "main.lua.d": "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n",
    "bluetooth.lua.d": "bluez_monitor.enabled = false\n",
}


class PipeWire:
    """PipeWire, WirePlumber and pipewire-pulse for one run, on a D-Bus session bus of their
    own (WirePlumber will not run without one), with the null sink made through
    pipewire-pulse and recorded with parec as from PulseAudio. env() points SDL's pulseaudio
    driver at pipewire-pulse; SDL's own pipewire driver finds the server through the same
    runtime folder."""

    def __init__(self, folder, recording_path):
        self.folder = folder
        self.recorder = self.server = None
        self._recording = None
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        conf = os.path.join(folder, "config", "pipewire", "pipewire.conf.d")
        os.makedirs(conf, exist_ok=True)
        with open(os.path.join(conf, "10-rate.conf"), "w") as f:
            f.write(_PIPEWIRE_RATE)
        for part, text in _WIREPLUMBER_MONITORS_OFF.items():
            os.makedirs(os.path.join(folder, "config", "wireplumber", part), exist_ok=True)
            with open(os.path.join(folder, "config", "wireplumber", part, "60-no-devices.lua"), "w") as f:
                f.write(text)
        bus = os.path.join(folder, "bus")
        self.socket = os.path.join(runtime, "pulse", "native")
        self._env = {k: v for k, v in os.environ.items()
                     if k not in ("PULSE_COOKIE", "PULSE_RUNTIME_PATH", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR")}
        self._env.update({"XDG_RUNTIME_DIR": runtime, "HOME": folder,
                          "XDG_CONFIG_HOME": os.path.join(folder, "config"),
                          "XDG_STATE_HOME": os.path.join(folder, "state"),
                          "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + bus,
                          "PULSE_SERVER": "unix:" + self.socket})
        self._log = open(os.path.join(folder, "pipewire.log"), "wb")
        self.processes = []  # in the order started: the bus, pipewire, wireplumber, pipewire-pulse

        started = time.monotonic()

        def note(text):
            self._log.write(("-- %.2f s: %s\n" % (time.monotonic() - started, text)).encode())
            self._log.flush()

        def start(argv, ready, what):
            note("starting " + argv[0])
            proc = subprocess.Popen(argv, env=self._env, stdout=self._log, stderr=subprocess.STDOUT)
            self.processes.append(proc)
            deadline = time.monotonic() + 20
            while not ready():
                if proc.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise RuntimeError("%s did not start (see %s)" % (what, self._log.name))
                time.sleep(0.05)

        def answers(argv):
            return lambda: subprocess.run(argv, env=self._env, capture_output=True).returncode == 0

        start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus],
              lambda: os.path.exists(bus), "the D-Bus session bus")
        start(["pipewire"], lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), "pipewire")
        # The session manager is at work once it has made the metadata that names the default sink.
        start(["wireplumber"], lambda: 'metadata.name = "default"' in subprocess.run(
            ["pw-cli", "ls", "Metadata"], env=self._env, capture_output=True, text=True).stdout, "wireplumber")
        start(["pipewire-pulse"], answers(["pactl", "info"]), "pipewire-pulse")
        self.server = self.processes[-1]
        for command in (["load-module", "module-null-sink", "sink_name=" + SINK, "format=s16le", "rate=44100",
                         "channels=2"], ["set-default-sink", SINK]):
            done = subprocess.run(["pactl"] + command, env=self._env, capture_output=True, text=True)
            if done.returncode != 0:
                self.close()
                raise RuntimeError("pactl %s failed: %s" % (command[0], done.stderr.strip()))
        note("recording")
        self._recording = record(self, recording_path)
        note("recorder listening")

    def env(self):
        """What a program needs in its environment to play through this server (with SDL's
        pulseaudio driver; set SDL_AUDIODRIVER=pipewire for its own)."""
        return {"PULSE_SERVER": "unix:" + self.socket, "SDL_AUDIODRIVER": "pulseaudio",
                "XDG_RUNTIME_DIR": self._env["XDG_RUNTIME_DIR"]}

    def stop_server(self):
        """Stops the sound server under a game that plays through it, as a crash or a logout
        would: pipewire-pulse, the session manager and pipewire itself; the bus stays."""
        for proc in reversed(self.processes[1:]):
            stop(proc)

    def close(self):
        stop(self.recorder)
        for proc in reversed(self.processes):
            stop(proc)
        if self._recording:
            self._recording.close()
        self._log.close()


# The servers a game may play through, by the name Game(audio=...) takes.
SERVERS = {"pulse": SoundServer, "pipewire": PipeWire}
