"""Floods a headless vellor with connections and silent controllers and reports
how much its resident size grew (see hostile_conn.sh). Each phase is a
function; main() collects the figures."""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import MAX_CONTROLLERS, App, BenchError, handshake, print_figures, read_message  # noqa: E402


def flood(app):
    """1,100 handshakes on the control port and on the companion WebSocket
    port, held 200 at a time."""
    for port in (app.control, app.companion + 1):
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


def silent_controllers_and_driver(app):
    """As many controllers as the server serves, less the driver and the
    probe, that never read, while the driver sends 10,000 commands. Returns
    the sockets, still open."""
    silent = []
    for _ in range(MAX_CONTROLLERS - 2):
        s = app.controller()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        silent.append(s)
    driver = app.controller()
    command = {"type": "mixer", "action": "master", "value": 0.5}
    for i in range(10000):
        app.send(driver, command)
        if i % 100 == 0:
            driver.settimeout(0.001)
            try:
                while driver.recv(1 << 20):
                    pass
            except OSError:
                pass
    return silent + [driver]


def answers(app):
    """Whether a new controller is still served and greeted."""
    probe, status = handshake(app.control)
    try:
        return status.startswith(b"HTTP/1.1 101") and read_message(probe) is not None
    finally:
        probe.close()


def main():
    figures = {}
    app = None
    try:
        app = App(sys.argv[1], settings={"companionAutoStart": "true"})
        app.wait_ready()
        time.sleep(1.0)
        before = app.rss_mb()
        flood(app)
        held = silent_controllers_and_driver(app)
        time.sleep(2.0)
        figures["hostile_conn_rss_mb"] = f"{app.rss_mb() - before:.1f}"
        answered = answers(app) and app.proc.poll() is None
        figures["hostile_conn_app_answers"] = "yes" if answered else "no"
        for s in held:
            s.close()
    except (OSError, BenchError) as e:
        print(f"hostile_conn: could not run: {e}", file=sys.stderr)
        return 1
    finally:
        if app:
            app.close()
        print_figures(figures)
    return 0 if figures.get("hostile_conn_app_answers") == "yes" else 1


if __name__ == "__main__":
    sys.exit(main())
