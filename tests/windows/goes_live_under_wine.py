#!/usr/bin/env python3
"""The Windows program goes live under wine: an RTMP receiver on 127.0.0.1 (the
Linux FFmpeg, listening for one publisher) gets pictures and sound from the
Windows FFmpeg that the App starts, and the recording it makes alongside plays.

The App runs headless in go_live_driver.exe (tests/windows/go_live_driver.cpp)
through scripts/wine-run-pulse, so WASAPI finds sound devices. FFmpeg under wine
runs below real time: the checks are about what arrived, never how fast.

Usage: goes_live_under_wine.py GO_LIVE_DRIVER_EXE WORK_DIR
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KEY = "wine-sunday-key"
ON_AIR_S = 6


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listener_inode(port):
    """The socket inode of whatever listens on the port, read from /proc/net/tcp
    (a test connection would be taken for the publisher and end the receiver);
    None when nothing does."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[3] == "0A" and int(fields[1].split(":")[1], 16) == port:
                return fields[9]
    return None


def holds_socket(pid, inode):
    """Whether the process has the socket among its open files."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == f"socket:[{inode}]":
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def start_receiver(received, log):
    """The RTMP receiver, listening on a port of its own. The port was free when
    it was picked, but another test may take it before FFmpeg listens there: a
    receiver that cannot listen, or finds a stranger's listener in its place,
    is ended and another port tried. Gives (process, port), or None."""
    for _ in range(8):
        port = free_port()
        receiver = subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "info", "-nostdin",
                                     # The first pictures come late from an FFmpeg under wine:
                                     # wait for them rather than drop the picture stream.
                                     "-analyzeduration", "120000000", "-probesize", "200000000", "-listen", "1",
                                     "-f", "flv", "-i", f"rtmp://127.0.0.1:{port}/live/{KEY}", "-c", "copy",
                                     "-f", "flv", "-y", received],
                                    stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while receiver.poll() is None and time.monotonic() < deadline:
            inode = listener_inode(port)
            if inode is not None:
                if holds_socket(receiver.pid, inode):
                    return receiver, port
                # Someone else listens there: ours cannot, and ends by itself
                # soon; five seconds at most.
                if time.monotonic() > deadline - 25:
                    break
            time.sleep(0.1)
        if receiver.poll() is None:
            receiver.kill()
        receiver.wait()
        print(f"the RTMP receiver could not listen on port {port}; trying another")
    return None


def probe(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-show_streams", "-show_format",
                        "-of", "json", path], capture_output=True, text=True, timeout=60)
    return json.loads(r.stdout) if r.returncode == 0 else {}


def extent(path, kind):
    """(first packet's time, end of the last) of the kind ("v" or "a"); None without packets."""
    r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                        "packet=pts_time,duration_time", "-of", "csv=p=0", path],
                       capture_output=True, text=True, timeout=60)
    first, end = None, 0.0
    for line in r.stdout.splitlines():
        parts = line.split(",")
        try:
            at, length = float(parts[0]), float(parts[1])
        except (ValueError, IndexError):
            continue
        first = at if first is None else min(first, at)
        end = max(end, at + length)
    return None if first is None else (first, end)


def check_media(what, path, problems, cut_at_stop=False):
    got = probe(path)
    kinds = {s.get("codec_type"): int(s.get("nb_read_packets", "0")) for s in got.get("streams", [])}
    duration = float(got.get("format", {}).get("duration", "0") or 0)
    video, audio = extent(path, "v"), extent(path, "a")
    print(f"{what}: {path}: packets {kinds}, {duration:.2f} s")
    if kinds.get("video", 0) < 10:
        problems.append(f"{what} holds no pictures: {kinds}")
    if kinds.get("audio", 0) < 10:
        problems.append(f"{what} holds no sound: {kinds}")
    if duration < 2.0:
        problems.append(f"{what} lasts {duration:.2f} s")
    # FFmpeg under wine encodes slower than real time and gives pictures up:
    # they leave gaps, never a shift, so picture and sound last as long.
    if video and audio:
        video_s, audio_s = video[1] - video[0], audio[1] - audio[0]
        print(f"{what}: video {video_s:.2f} s, sound {audio_s:.2f} s")
        if abs(video[0] - audio[0]) > 1.0:
            problems.append(f"{what}: video starts at {video[0]:.2f} s, sound at {audio[0]:.2f} s")
        if cut_at_stop:
            # "End live" gives the live FFmpeg two seconds; one that far below real
            # time still had pictures in its encoder, and those never left. The
            # stream ends with the sound's last moment over the last picture; the
            # recording, which finishes, is where a shift would show.
            print(f"{what}: the pictures end {audio[1] - video[1]:.2f} s before the sound (cut at the stop)")
            if video[1] > audio[1] + 1.0:
                problems.append(f"{what}: video {video_s:.2f} s against sound {audio_s:.2f} s")
        elif abs(video_s - audio_s) > 1.0:
            problems.append(f"{what}: video {video_s:.2f} s against sound {audio_s:.2f} s")
    # Decoded from end to end without an error: the file plays.
    r = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-f", "null", "-"],
                       capture_output=True, text=True, timeout=300)
    if r.returncode != 0 or r.stderr.strip():
        problems.append(f"{what} does not decode cleanly: {r.stderr.strip()[:500]}")


def connection_holders(port):
    """The processes that hold an end of a TCP connection on the port, by name."""
    r = subprocess.run(["ss", "-tnpH", f"sport = :{port} or dport = :{port}"], capture_output=True, text=True)
    print(r.stdout.rstrip())
    return r.stdout


class Relay:
    """Passes the publisher's connection on to the receiver unchanged, counting
    what it carries, so that the test can end the receiver's side itself."""

    def __init__(self, to_port):
        self.to_port = to_port
        self.carried = 0
        self.lock = threading.Lock()
        self.sockets = []
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        try:
            publisher, _ = self.listener.accept()
            receiver = socket.create_connection(("127.0.0.1", self.to_port))
        except OSError:
            return
        with self.lock:
            self.sockets += [publisher, receiver]
        threading.Thread(target=self._pump, args=(publisher, receiver, True), daemon=True).start()
        threading.Thread(target=self._pump, args=(receiver, publisher, False), daemon=True).start()

    def _pump(self, source, sink, counted):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
                if counted:
                    with self.lock:
                        self.carried += len(data)
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def carried_bytes(self):
        with self.lock:
            return self.carried

    def close(self):
        with self.lock:
            for s in [self.listener] + self.sockets:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()


def held_open_by_wine(port, relay, driver_output):
    """After "End live" had to end the live FFmpeg, wine's server can keep that
    FFmpeg's socket open with no process behind it (Windows closes a dead
    process's sockets). Then the receiver waits for ever although nothing more
    is sent. True when that is so and nothing more arrives: the relay then ends
    the connection as the ended FFmpeg would have. False for anything else: the
    stream went on."""
    print("the receiver did not see the publisher leave")
    holders = connection_holders(port)
    r = subprocess.run(["ps", "-eo", "pid,ppid,stat,etime,args"], capture_output=True, text=True)
    print("\n".join(l for l in r.stdout.splitlines() if ".exe" in l or "ffmpeg" in l))
    # The publisher's ends: those whose own address is not the relay's port.
    # Each names every process that holds it: only wineserver, no program.
    publisher = [l.split() for l in holders.splitlines() if len(l.split()) >= 6]
    publisher = [f for f in publisher if not f[3].endswith(f":{port}")]
    held_by = [re.findall(r'\("([^"]+)"', " ".join(f[5:])) for f in publisher]
    if "live: ended at the stop" not in driver_output or not held_by or \
            not all(names and all(n.startswith("wineserver") for n in names) for names in held_by):
        return False
    carried = relay.carried_bytes()
    time.sleep(3)  # an absence can only be looked for over a while
    if relay.carried_bytes() != carried:
        print("the publisher still sends")
        return False
    print("NOTE: wine's server holds the ended live FFmpeg's connection open; nothing more arrives")
    relay.close()
    return True


def main():
    driver, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "recordings"))
    received = os.path.join(work, "received.flv")
    receiver_log = open(os.path.join(work, "receiver.log"), "w")
    started = start_receiver(received, receiver_log)
    if started is None:
        print("the RTMP receiver did not listen")
        return 1
    receiver, port = started
    try:
        # The Windows FFmpeg publishes through a relay of the test's own, which
        # can end the connection when wine's server will not (held_open_by_wine).
        relay = Relay(port)
        server = f"rtmp://127.0.0.1:{relay.port}/live"
        # The recordings folder as the Windows program sees it (wine's Z: drive is /).
        record_dir = "Z:" + os.path.join(work, "recordings").replace("/", "\\")
        # wine-run's own limit (270 s, for the short tests) would cut a slow machine's run short.
        run = subprocess.run([os.path.join(ROOT, "scripts", "wine-run-pulse"), driver, server, KEY, record_dir,
                              str(ON_AIR_S)], capture_output=True, text=True, timeout=900,
                             env=dict(os.environ, VESPERINE_WINE_LIMIT="880"))
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            # Wine itself sometimes dies of a segfault as the program exits, after
            # every step has held and the files are closed ("recording:" is printed
            # last). That is reported, and the files are still checked; any other
            # failure fails the test.
            if run.returncode == 139 and "recording: " in run.stdout:
                print("NOTE: wine crashed at the program's exit, after every step had held")
            else:
                print(f"go_live_driver ended with {run.returncode}")
                return 1
        try:
            receiver.wait(timeout=60)  # it ends when the publisher disconnects
        except subprocess.TimeoutExpired:
            if not held_open_by_wine(relay.port, relay, run.stdout):
                return 1
            try:
                receiver.wait(timeout=60)
            except subprocess.TimeoutExpired:
                print("the receiver did not end when the relay ended the connection")
                return 1
    finally:
        if receiver.poll() is None:
            receiver.kill()
            receiver.wait()

    recordings = [f for f in os.listdir(os.path.join(work, "recordings")) if f.endswith(".mp4")]
    problems = []
    if len(recordings) != 1:
        problems.append(f"recordings folder holds {recordings}")
    check_media("received stream", received, problems, cut_at_stop="live: ended at the stop" in run.stdout)
    for f in recordings:
        check_media("recording", os.path.join(work, "recordings", f), problems)
    for p in problems:
        print("FAIL:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
