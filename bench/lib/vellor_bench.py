"""What the benchmark scripts share: the real vellor started in a temporary
home of its own on free ports, a controller on its control port (WebSocket),
a phone on its companion server and a stand-in for the hosted relay, and its
processor time and resident size from /proc."""
import base64
import hashlib
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The control server serves this many controllers at once and answers one
# more "503 Service Unavailable" (ControlServer::maxControllers).
MAX_CONTROLLERS = 32
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class BenchError(Exception):
    """A benchmark that cannot run: the message says why."""


def stop(proc):
    """Ends a process we started: SIGTERM, then SIGKILL 10 s later."""
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def cpu_seconds(pid):
    """User and system time of the whole process (every thread) so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def cpu_pct(pid, seconds):
    """The process's processor time over the next `seconds`, in percent of one core."""
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / (time.monotonic() - start) * 100.0


def handshake(port, timeout=5.0, source=None):
    """A WebSocket upgrade on 127.0.0.1:port, from the loopback address
    `source` when given (the servers cap what one address may hold)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                 source_address=(source, 0) if source else None)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    # Reads the answer's head and no further: the first message may follow
    # in the same segment.
    head = b""
    while True:
        chunk = s.recv(4096, socket.MSG_PEEK)
        if not chunk:
            break
        end = (head + chunk).find(b"\r\n\r\n")
        if end >= 0:
            head += s.recv(end + 4 - len(head))
            break
        head += s.recv(len(chunk))
    return s, head.split(b"\r\n", 1)[0]


def phone(page_port, timeout=5.0):
    """A phone joining the companion server: the page over HTTP, then its
    WebSocket (the next port) with the server's greeting, if any, left
    unread. Returns the WebSocket's status line, or raises OSError with the
    reason when the page was not served."""
    with socket.create_connection(("127.0.0.1", page_port), timeout=timeout) as s:
        s.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{page_port}\r\nConnection: close\r\n\r\n".encode())
        answer = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            answer += chunk
    status = answer.split(b"\r\n", 1)[0]
    if not status.startswith(b"HTTP/1.1 200") or b"<html" not in answer.lower():
        raise OSError(f"the page was not served: {status.decode(errors='replace') or 'no answer'}")
    ws, ws_status = handshake(page_port + 1, timeout=timeout)
    ws.close()
    return ws_status


class IdleSockets:
    """`count` TCP connections to a port that never send a byte, held as a
    hostile peer holds them: one the server closes is opened again at once,
    and every one is renewed after `renew` seconds. Runs on a thread of its
    own until stop()."""

    def __init__(self, port, count=64, renew=9.0):
        self.port, self.count, self.renew = port, count, renew
        self.held = []  # (socket, opened at)
        self.opened = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._hold, daemon=True)
        self._thread.start()

    def _open(self):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=2.0)
            s.setblocking(False)
            self.held.append((s, time.monotonic()))
            self.opened += 1
        except OSError:
            pass

    def _hold(self):
        while not self._stop.is_set():
            now = time.monotonic()
            kept = []
            for s, since in self.held:
                closed = False
                try:
                    closed = s.recv(4096) == b""
                except BlockingIOError:
                    pass
                except OSError:
                    closed = True
                if closed or now - since >= self.renew:
                    s.close()
                else:
                    kept.append((s, since))
            self.held = kept
            while len(self.held) < self.count and not self._stop.is_set():
                self._open()
            self._stop.wait(0.1)

    def stop(self):
        self._stop.set()
        self._thread.join()
        for s, _since in self.held:
            s.close()
        self.held = []


def frame(text):
    data = text.encode()
    mask = os.urandom(4)
    n = len(data)
    head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else bytes([0x80 | 126]) + n.to_bytes(2, "big"))
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data))


def read_message(s, timeout=5.0):
    s.settimeout(timeout)
    buf = b""
    end = time.time() + timeout
    while time.time() < end:
        buf += s.recv(65536)
        if len(buf) >= 2:
            n = buf[1] & 0x7F
            off = 2
            if n == 126:
                n, off = int.from_bytes(buf[2:4], "big"), 4
            elif n == 127:
                n, off = int.from_bytes(buf[2:10], "big"), 10
            if len(buf) >= off + n:
                return buf[off:off + n]
    return None


def recv_exact(s, n):
    """n bytes from s; None when the peer ends first."""
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame(s):
    """One WebSocket frame: (final, opcode, payload, masked), unmasked; None
    when the connection ends."""
    head = recv_exact(s, 2)
    if head is None:
        return None
    n = head[1] & 0x7F
    if n == 126:
        more = recv_exact(s, 2)
        n = int.from_bytes(more, "big") if more else None
    elif n == 127:
        more = recv_exact(s, 8)
        n = int.from_bytes(more, "big") if more else None
    if n is None:
        return None
    masked = bool(head[1] & 0x80)
    mask = recv_exact(s, 4) if masked else b""
    payload = recv_exact(s, n) if n else b""
    if payload is None or mask is None:
        return None
    if masked:
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload)) if n < 4096 else \
            (int.from_bytes(payload, "big") ^ int.from_bytes((mask * (n // 4 + 1))[:n], "big")).to_bytes(n, "big")
    return bool(head[0] & 0x80), head[0] & 0x0F, payload, masked


class MessageReader:
    """Reads one WebSocket's text messages on a thread of its own (whole
    messages, continuation frames joined) and keeps each one's type and size
    in bytes; answers pings. `ended` is set when the connection ends."""

    def __init__(self, s, messages):
        self.s, self.messages = s, messages
        self.ended = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    def _run(self):
        parts = b""
        try:
            while True:
                f = read_frame(self.s)
                if f is None:
                    break
                final, opcode, payload, masked = f
                if opcode == 0x8:
                    break
                if opcode == 0x9:  # a ping: its pong, masked as a client masks
                    self.s.sendall(bytes([0x8A, (0x80 if not masked else 0) | len(payload)]) +
                                   (b"\0\0\0\0" if not masked else b"") + payload)
                    continue
                if opcode in (0x1, 0x0):
                    parts += payload
                    if final:
                        try:
                            kind = json.loads(parts).get("type", "")
                        except ValueError:
                            kind = ""
                        self.messages.append((kind, len(parts)))
                        parts = b""
        except OSError:
            pass
        finally:
            self.s.close()
            self.ended.set()


class CompanionPhone:
    """A phone on the companion server's WebSocket (HTTP port + 1), kept
    connected as the page keeps it: read as fast as it comes, opened again
    half a second after the server closes it (each such close counted in
    `drops`). `messages`: (type, bytes) of every message it received."""

    def __init__(self, page_port):
        self.port = page_port + 1
        self.messages = []
        self.drops = 0
        self._stop = threading.Event()
        self._reader = None
        self._open()
        threading.Thread(target=self._watch, daemon=True).start()

    def _open(self):
        s, status = handshake(self.port)
        if not status.startswith(b"HTTP/1.1 101"):
            s.close()
            raise BenchError(f"the companion server refused a phone: {status.decode(errors='replace')}")
        s.settimeout(None)
        self._reader = MessageReader(s, self.messages)

    def _watch(self):
        while not self._stop.is_set():
            if self._reader.ended.wait(0.1) and not self._stop.is_set():
                self.drops += 1
                time.sleep(0.5)
                try:
                    self._open()
                except (OSError, BenchError):
                    pass

    def largest(self):
        return max((n for _kind, n in self.messages), default=0)

    def close(self):
        self._stop.set()
        self._reader.s.close()


class FakeRelay:
    """The hosted relay on 127.0.0.1 as far as the leader uses one: session
    CODE is known (GET /api/session/CODE answers 200, as a restored session
    asks) and the leader's socket is read as a phone's is (its pings get
    their pongs). `settings()`: what makes the app restore that session.
    `leaders`: how many leader sockets opened; `messages`: (type, bytes) of
    what they sent."""

    CODE = "123456"

    def __init__(self):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.port = self.server.getsockname()[1]
        self.leaders = 0
        self.messages = []
        threading.Thread(target=self._accept, daemon=True).start()

    def settings(self):
        base = f"http://127.0.0.1:{self.port}"
        return {"hostedCompanionBaseURL": base, "hostedCompanionWebSocketURL": f"ws://127.0.0.1:{self.port}",
                "hostedCompanionCode": self.CODE, "hostedCompanionActive": "true"}

    def _accept(self):
        while True:
            try:
                s, _peer = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(s,), daemon=True).start()

    def _serve(self, s):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = s.recv(4096)
            if not chunk:
                s.close()
                return
            head += chunk
        lines = head.split(b"\r\n")
        key = next((line.split(b":", 1)[1].strip() for line in lines if line.lower().startswith(b"sec-websocket-key:")),
                   None)
        if key is None:
            body = b'{"code":"' + self.CODE.encode() + b'"}'
            s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
            s.close()
            return
        accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
        s.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        self.leaders += 1
        MessageReader(s, self.messages)

    def largest(self):
        return max((n for _kind, n in self.messages), default=0)

    def close(self):
        self.server.close()


class App:
    """The real vellor in a temporary home of its own (settings, data and
    runtime folders), on free control and companion ports, with the silent
    real-time audio output. `settings` are written to its settings file,
    `prepare(env)` runs before the launch (to write a library). Its log lines
    are read as they come (`wait_for_line`); its standard error goes to
    `stderr_path` when given."""

    def __init__(self, program, env=None, settings=None, prepare=None, stderr_path=None):
        if not os.access(program, os.X_OK):
            raise BenchError(f"{program} is not built")
        self.control, self.companion = free_port(), free_port()
        while self.companion in (self.control, self.control - 1):
            self.companion = free_port()
        self.home = tempfile.mkdtemp(prefix="vellor-bench-")
        home = self.home
        self.env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
                        XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=home, VELLOR_AUDIO_OUTPUT="silent",
                        VELLOR_CONTROL_PORT=str(self.control), VELLOR_COMPANION_PORT=str(self.companion))
        self.env.setdefault("QT_QPA_PLATFORM", "offscreen")
        self.env.update(env or {})
        self.env = {k: v for k, v in self.env.items() if v is not None}
        os.makedirs(f"{home}/config/RazAzazoz", exist_ok=True)
        with open(f"{home}/config/RazAzazoz/Vellor.conf", "w") as f:
            f.write("[General]\n" + "".join(f"{k}={v}\n" for k, v in (settings or {}).items()))
        if prepare:
            prepare(self.env)
        self.lines = queue.Queue()  # lines not yet read by wait_for_line
        self.log = []  # every line: (time.monotonic(), text)
        self.launched = time.monotonic()
        errors = open(stderr_path, "wb") if stderr_path else subprocess.DEVNULL
        self.proc = subprocess.Popen([program], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=errors)
        if stderr_path:
            errors.close()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            line = (time.monotonic(), raw.decode(errors="replace").rstrip("\n"))
            self.log.append(line)
            self.lines.put(line)

    def wait_for_line(self, fragment, seconds=30):
        """The time (time.monotonic()) and text of the first log line from
        now on that contains `fragment`."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                when, line = self.lines.get(timeout=max(0.0, min(0.5, deadline - time.monotonic())))
                if fragment in line:
                    return when, line
            except queue.Empty:
                pass
            if self.proc.poll() is not None:
                raise BenchError(f"the app exited with status {self.proc.returncode}")
            if time.monotonic() > deadline:
                raise BenchError(f"the app logged no line with {fragment!r} within {seconds} s")

    def wait_ready(self, seconds=30):
        deadline = time.time() + seconds
        while True:
            if self.proc.poll() is not None:
                raise BenchError(f"the app exited with status {self.proc.returncode} before it listened")
            try:
                s, _status = handshake(self.control)
                s.close()
                return
            except OSError:
                if time.time() > deadline:
                    raise BenchError(f"the app did not answer on the control port within {seconds} s")
                time.sleep(0.2)

    def controller(self, source=None):
        """A controller connected to the control port (from the loopback
        address `source` when given), its greeting read."""
        s, status = handshake(self.control, source=source)
        if not status.startswith(b"HTTP/1.1 101"):
            raise BenchError(f"the control server refused a controller: {status.decode(errors='replace')}")
        read_message(s)
        return s

    def send(self, controller, command):
        controller.sendall(frame(json.dumps(command)))

    def rss_mb(self):
        return rss_mb(self.proc.pid)

    def cpu_pct(self, seconds):
        return cpu_pct(self.proc.pid, seconds)

    def save_log(self, path):
        """Every log line so far into `path`, each with its seconds since the launch."""
        with open(path, "w") as f:
            f.writelines(f"{when - self.launched:9.3f} {line}\n" for when, line in self.log)

    def close(self):
        stop(self.proc)
        shutil.rmtree(self.home, ignore_errors=True)


def bench_library(build, *args):
    """A `prepare` for App that writes the app benchmarks' library
    (vellor-bench-library, given `args`) into the app's data folder."""
    writer = os.path.join(build, "bench", "vellor-bench-library")

    def prepare(env):
        if not os.access(writer, os.X_OK):
            raise BenchError(f"{writer} is not built")
        subprocess.run([writer, *map(str, args)], env=env, check=True, stdout=subprocess.DEVNULL)
    return prepare


def service_worker(port):
    """The companion HTTP server's service worker (served on the main thread)."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(b"GET /sw.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        while s.recv(65536):
            pass


def controller_status(port):
    """A controller's handshake and the status it is greeted with (both on
    the main thread)."""
    s, _status = handshake(port, timeout=30)
    try:
        read_message(s, timeout=30)
    finally:
        s.close()


class MainThreadProbe:
    """Asks the app for something its main thread answers, `ask(port)`
    (the companion's service worker unless told), every 5 ms from a thread
    of its own and keeps the longest wait for an answer: how long the main
    thread stood still."""

    def __init__(self, port, ask=service_worker):
        self.port = port
        self.ask = ask
        self.longest = 0.0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            started = time.monotonic()
            try:
                self.ask(self.port)
            except OSError:
                pass
            self.longest = max(self.longest, time.monotonic() - started)
            time.sleep(0.005)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.longest


class XServer:
    """Xvfb of width x height on display BENCH_DISPLAY, else on the first
    free one; xdotool drives it and xwd grabs it."""

    def __init__(self, width, height):
        if not shutil.which("Xvfb"):
            raise BenchError("Xvfb is not installed (scripts/install-deps installs xvfb)")
        for tool in ("xdotool", "xwd"):
            if not shutil.which(tool):
                raise BenchError(f"{tool} is not installed (scripts/install-deps installs it)")
        args = ["Xvfb", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"]
        wanted = os.environ.get("BENCH_DISPLAY")
        if wanted:
            self.proc = subprocess.Popen(args + [f":{wanted}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.display = f":{wanted}"
        else:
            read, write = os.pipe()
            self.proc = subprocess.Popen(args + ["-displayfd", str(write)], pass_fds=(write,),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                number = f.readline().strip()
            if not number:
                raise BenchError("Xvfb did not start")
            self.display = f":{number}"
        deadline = time.monotonic() + 10
        while subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env(), capture_output=True).returncode:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise BenchError(f"Xvfb did not start on {self.display}")
            time.sleep(0.1)

    def env(self):
        return dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env(), capture_output=True, text=True,
                              check=True).stdout.strip()

    def place(self, app, width, height):
        """Once the app (shown on this server) answers on its control port:
        its window at the top left, width x height, and the splash gone."""
        app.wait_ready()
        window = self.xdotool("search", "--sync", "--pid", app.proc.pid, "--name", "^Vellor$").split()[0]
        self.xdotool("windowmove", window, 0, 0)
        self.xdotool("windowsize", window, width, height)
        time.sleep(5)  # the splash's fixed time and its fade

    def grab(self, path):
        # A grab of an earlier run is never left in this one's place.
        if os.path.exists(path + ".png"):
            os.remove(path + ".png")
        with open(path + ".xwd", "wb") as f:
            subprocess.run(["xwd", "-root", "-silent"], env=self.env(), stdout=f, check=True)
        for converter in (["convert", path + ".xwd", path + ".png"],
                          ["ffmpeg", "-v", "error", "-y", "-i", path + ".xwd", path + ".png"]):
            if shutil.which(converter[0]) and not os.path.exists(path + ".png"):
                subprocess.run(converter, check=False, capture_output=True)
        if os.path.exists(path + ".png"):
            os.remove(path + ".xwd")

    def close(self):
        stop(self.proc)


def run_app_on_x(name, build, width, height, prepare, measure, settings=None):
    """One app benchmark under an X server of its own (width x height): the
    built app, set up (and given `settings`), its data written by `prepare`, its window placed
    once its first frame is shown; then measure(x, app, shown, results,
    figures) fills `figures` (`shown`: the time and text of the first-frame
    log line; `results`: <build>/bench-results/<name>, where the app's log
    and standard error are kept). Prints the figures measured, those before
    a failure included, and says on standard error why it could not run.
    Returns the exit status."""
    results = os.path.join(build, "bench-results", name)
    os.makedirs(results, exist_ok=True)
    figures = {}
    x = app = None
    try:
        x = XServer(width, height)
        app = App(os.path.join(build, "app", "vellor"), env={"DISPLAY": x.display, "QT_QPA_PLATFORM": "xcb"},
                  settings={"setupComplete": "true", **(settings or {})}, prepare=prepare,
                  stderr_path=os.path.join(results, "app.stderr"))
        shown = app.wait_for_line("First frame shown", 60)
        x.place(app, width, height)
        measure(x, app, shown, results, figures)
    except (OSError, subprocess.CalledProcessError, BenchError) as e:
        print(f"{name}: could not run: {e}", file=sys.stderr)
        return 1
    finally:
        if app:
            app.close()
            app.save_log(os.path.join(results, "app.log"))
        if x:
            x.close()
        print_figures(figures)
    return 0


def print_figures(figures):
    """Figures as name=value lines on standard output, the only thing a
    benchmark prints there."""
    for name, value in figures.items():
        print(f"{name}={value}", flush=True)
