"""Floods a headless vellor with connections and silent controllers and reports
how much its resident size grew, then holds idle sockets on every port and
counts the real clients refused (see hostile_conn.sh). Each phase is a
function; main() collects the figures."""
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lib"))
from vellor_bench import (MAX_CONTROLLERS, App, BenchError, IdleSockets, handshake, phone, print_figures,  # noqa: E402
                          read_message)

# Idle sockets held on each port while the real clients try.
IDLE_SOCKETS = 64
# Attempts of each kind of real client (controller, phone).
LOCKOUT_ATTEMPTS = 32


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


def idle_socket_lockout(app):
    """The share of real clients refused, in percent, while IDLE_SOCKETS idle
    sockets are held on the control port and on both companion ports
    (renewed as a hostile peer renews them): controllers that complete the
    handshake and get a status, phones that fetch the page and open the
    WebSocket. Attempts are spread over more than one renewal."""
    holders = [IdleSockets(port, IDLE_SOCKETS) for port in (app.control, app.companion, app.companion + 1)]
    refused = attempts = 0
    try:
        time.sleep(1.0)
        for _ in range(LOCKOUT_ATTEMPTS):
            attempts += 2
            try:
                s, status = handshake(app.control)
                try:
                    if not (status.startswith(b"HTTP/1.1 101") and read_message(s) is not None):
                        raise OSError(f"controller: {status.decode(errors='replace') or 'no answer'}")
                finally:
                    s.close()
            except OSError as e:
                refused += 1
                print(f"idle sockets: a controller was refused: {e}", file=sys.stderr)
            try:
                status = phone(app.companion)
                if not status.startswith(b"HTTP/1.1 101"):
                    raise OSError(f"phone WebSocket: {status.decode(errors='replace') or 'no answer'}")
            except OSError as e:
                refused += 1
                print(f"idle sockets: a phone was refused: {e}", file=sys.stderr)
            time.sleep(0.4)
        print(f"idle sockets: {sum(h.opened for h in holders)} opened on 3 ports, "
              f"{refused} of {attempts} real clients refused (goal: none)", file=sys.stderr)
    finally:
        for h in holders:
            h.stop()
    return 100.0 * refused / attempts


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
        time.sleep(1.0)
        figures["idle_socket_lockout_pct"] = f"{idle_socket_lockout(app):.1f}"
    except (OSError, BenchError) as e:
        print(f"hostile_conn: could not run: {e}", file=sys.stderr)
        return 1
    finally:
        if app:
            app.close()
        print_figures(figures)
    return 0 if figures.get("hostile_conn_app_answers") == "yes" and "idle_socket_lockout_pct" in figures else 1


if __name__ == "__main__":
    sys.exit(main())
