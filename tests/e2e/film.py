"""What the player sees, filmed: one thread reads the game's client area from the screen every
few milliseconds and keeps every frame that differs from the one before, stamped with the
moment it was read; a second thread judges each kept frame (which picture the play area
shows, which status strip) as soon as it can. Scenarios ask the film what was on screen and
when, by those stamps, however late their own checks run on a busy machine.

A shot's picture was on screen at `t` (the read that found it) and not yet at `t_prev` (the
read before), so it appeared within (t_prev, t]: times are known to one capture interval."""

import collections
import queue
import threading
import time

# Between two reads of the screen. A frame of the game lasts at least one display refresh
# (16.7 ms), so most are caught; a picture that must be seen stays up for far longer.
INTERVAL = 0.008
# Frames kept whole, most recent first, besides the first of every change of what is judged.
KEPT = 90


class Shot:
    """One kept frame and what was judged of it."""

    __slots__ = ("frame", "t", "t_prev", "judged")

    def __init__(self, frame, t_prev):
        self.frame, self.t, self.t_prev, self.judged = frame, frame.t, t_prev, None

    def __getitem__(self, key):
        return self.judged[key]

    def __repr__(self):
        return "shot at %.3f (after %.3f): %s" % (self.t, self.t_prev, self.judged)


class CaptureStalled(Exception):
    pass


class Film:
    """Films `grab(last)` (a function returning (Frame or None if it is the same as `last`,
    time of the read)) and judges every new frame with
    `judge(frame)`, which returns a dict; `scene(judged)` names what counts as a change of
    scene: the first shot of every scene keeps its frame for good."""

    def __init__(self, grab, judge, scene=lambda judged: None, interval=INTERVAL):
        self._grab, self._judge, self._scene, self.interval = grab, judge, scene, interval
        self.shots = []
        self._queue = queue.Queue()
        self._judged = threading.Condition()
        self._read_until = 0.0  # the moment of the last read (judged once the queue is empty)
        self._recent = collections.deque()
        self._stop = threading.Event()
        self.reads = 0
        self.longest_gap = 0.0
        self.error = None
        self._threads = [threading.Thread(target=self._capture, daemon=True, name="capture"),
                         threading.Thread(target=self._judging, daemon=True, name="judge")]
        for thread in self._threads:
            thread.start()

    # ---- the two threads ----

    def _capture(self):
        last = None
        t_prev = time.monotonic()
        due = t_prev
        try:
            while not self._stop.is_set():
                frame, t = self._grab(last)
                self.reads += 1
                self.longest_gap = max(self.longest_gap, t - t_prev)
                if frame is not None:
                    self._queue.put((frame, t_prev))
                    last = frame
                else:
                    self._queue.put((None, t))
                t_prev = t
                due += self.interval
                pause = due - time.monotonic()
                if pause > 0:
                    self._stop.wait(pause)
                else:
                    due = time.monotonic()  # fell behind: no burst of reads to catch up
        except Exception as e:  # the X server went away, or a read failed
            self.error = e
        finally:
            self._queue.put(None)

    def _judging(self):
        while True:
            item = self._queue.get()
            if item is None:
                break
            frame, t = item
            with self._judged:
                if frame is None:
                    self._read_until = t
                    self._judged.notify_all()
                    continue
            shot = Shot(frame, t)
            try:
                shot.judged = self._judge(frame)
            except Exception as e:
                self.error = e
                break
            with self._judged:
                previous = self.shots[-1] if self.shots else None
                if previous is not None and self._scene(previous.judged) == self._scene(shot.judged):
                    self._recent.append(shot)
                    if len(self._recent) > KEPT:
                        self._recent.popleft().frame = None
                self.shots.append(shot)
                self._read_until = shot.t
                self._judged.notify_all()
        with self._judged:
            self._stop.set()
            self._judged.notify_all()

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(2)

    # ---- asking ----

    def judged_until(self):
        with self._judged:
            return self._read_until

    def _first_index(self, since):
        """Index of the shot on screen at `since` (the last one read at or before it)."""
        lo, hi = 0, len(self.shots)
        while lo < hi:
            mid = (lo + hi) // 2
            if self.shots[mid].t <= since:
                lo = mid + 1
            else:
                hi = mid
        return max(0, lo - 1)

    def wait(self, predicate, since, timeout, what):
        """The first shot, among the one on screen at `since` and every later one, for which
        predicate(shot) is true. Waits until the film has been judged up to since + timeout (on
        the capture's own stamps); raises TimeoutError(what) after that."""
        i = None
        backstop = time.monotonic() + timeout + 30  # the capture itself starved for half a minute
        with self._judged:
            while True:
                if i is None and self.shots:
                    i = self._first_index(since)
                while i is not None and i < len(self.shots):
                    if predicate(self.shots[i]):
                        return self.shots[i]
                    i += 1
                if self._read_until >= since + timeout:
                    raise TimeoutError(what)
                if self._stop.is_set():
                    raise CaptureStalled("the screen capture stopped (%s) while waiting for %s" % (self.error, what))
                if time.monotonic() > backstop:
                    raise CaptureStalled("the screen capture fell behind by more than 30 s waiting for %s" % what)
                self._judged.wait(0.05)

    def now(self):
        """The shot on screen now: the newest one, once the film has read the screen after this call."""
        asked = time.monotonic()
        backstop = asked + 30
        with self._judged:
            while self._read_until < asked:
                if self._stop.is_set():
                    raise CaptureStalled("the screen capture stopped (%s)" % self.error)
                if time.monotonic() > backstop:
                    raise CaptureStalled("the screen capture fell behind by more than 30 s")
                self._judged.wait(0.05)
            return self.shots[-1]

    def between(self, t0, t1):
        """The shots on screen at some moment from t0 to t1: the one at t0 and every one read after it until t1."""
        with self._judged:
            if not self.shots:
                return []
            i = self._first_index(t0)
            return [s for s in self.shots[i:] if s.t <= t1 or s is self.shots[i]]

    def last_frame_before(self, t):
        """The newest kept whole frame read before t (its shot), or None."""
        with self._judged:
            for shot in reversed(self.shots[:self._first_index(t) + 1]):
                if shot.frame is not None and shot.t < t:
                    return shot
        return None
