"""A PulseAudio server of our own for one run of the game: a null sink that plays on the
system clock like a real sound card, and `parec` recording everything it plays into a file
of raw signed 16-bit stereo samples at 44.1 kHz. Its socket, runtime folder and home are
private, so several run side by side with anyone else's on the same machine."""

import os
import shutil
import subprocess
import time

from xsession import stop

SINK = "rec"


def missing():
    """The sound-server programs this machine lacks, as a list."""
    return [tool for tool in ("pulseaudio", "parec", "pactl") if shutil.which(tool) is None]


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
        self._recording = open(recording_path, "wb")
        self.recorder = subprocess.Popen(
            ["parec", "-d", SINK + ".monitor", "--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"],
            env=self._env, stdout=self._recording, stderr=self._log)
        # The sink plays silence while nothing sounds, so the first bytes mean the recorder is
        # listening: only then may the game start, or the recording would miss its first notes.
        deadline = time.monotonic() + 20
        while os.path.getsize(recording_path) == 0:
            if self.recorder.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("the sound server's recorder did not start (see %s)" % self._log.name)
            time.sleep(0.02)

    def env(self):
        """What a program needs in its environment to play through this server."""
        return {"PULSE_SERVER": "unix:" + self.socket, "SDL_AUDIODRIVER": "pulseaudio",
                "XDG_RUNTIME_DIR": self._env["XDG_RUNTIME_DIR"]}

    def close(self):
        for proc in (self.recorder, self.server):
            stop(proc)
        if getattr(self, "_recording", None):
            self._recording.close()
        self._log.close()
