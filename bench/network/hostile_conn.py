"""Floods a headless vellor with connections and silent controllers and reports
how much its resident size grew (see hostile_conn.sh)."""
import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import time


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


def handshake(port, timeout=5.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
               "Sec-WebSocket-Version: 13\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(4096)
        if not chunk:
            break
        head += chunk
    return s, head.split(b"\r\n", 1)[0]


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


def main():
    app = sys.argv[1]
    control, companion = free_port(), free_port()
    while companion + 1 == control:
        companion = free_port()
    home = tempfile.mkdtemp(prefix="vellor-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_RUNTIME_DIR=home, QT_QPA_PLATFORM="offscreen", VELLOR_AUDIO_OUTPUT="silent",
               VELLOR_CONTROL_PORT=str(control), VELLOR_COMPANION_PORT=str(companion))
    os.makedirs(f"{home}/config/RazAzazoz", exist_ok=True)
    with open(f"{home}/config/RazAzazoz/Vellor.conf", "w") as f:
        f.write("[General]\ncompanionAutoStart=true\n")
    proc = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 30
        while True:
            try:
                s, status = handshake(control)
                s.close()
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)
        time.sleep(1.0)
        before = rss_mb(proc.pid)

        for port in (control, companion + 1):
            held = []
            for _ in range(1100):
                try:
                    s, _status = handshake(port, timeout=2.0)
                    held.append(s)
                except OSError:
                    pass
                if len(held) >= 200:
                    for h in held:
                        h.close()
                    held = []
            for h in held:
                h.close()
        time.sleep(1.0)

        silent = []
        for _ in range(100):
            try:
                s, _status = handshake(control)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                silent.append(s)
            except OSError:
                pass
        driver, _status = handshake(control)
        read_message(driver)  # its greeting
        command = frame(json.dumps({"type": "mixer", "action": "master", "value": 0.5}))
        for i in range(10000):
            driver.sendall(command)
            if i % 100 == 0:
                driver.settimeout(0.001)
                try:
                    while driver.recv(1 << 20):
                        pass
                except OSError:
                    pass
        time.sleep(2.0)
        after = rss_mb(proc.pid)

        probe, status = handshake(control)
        answered = status.startswith(b"HTTP/1.1 101") and read_message(probe) is not None
        for s in silent:
            s.close()
        print(f"hostile_conn_rss_mb={after - before:.1f}")
        print(f"hostile_conn_app_answers={'yes' if answered and proc.poll() is None else 'no'}")
        return 0 if answered else 1
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()


if __name__ == "__main__":
    sys.exit(main())
