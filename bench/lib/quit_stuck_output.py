"""A quit while the sound server renders nothing, for
bench/quit_stuck_output.sh: the real vellor, its output on the sound server
the script started (PULSE_SERVER), with the app benchmarks' library. For
each phase a fresh app is started, brought to its state, the server is
stopped (SIGSTOP), the app sent SIGTERM, and the time until its process has
ended is measured; the server then runs on (SIGCONT) for the next phase.

    quit_stuck_output.py BUILD SERVER_PID WORKDIR

Phases: idle (nothing played yet), playing (a remote play, a second of the
song heard), stopped (played, then a remote stop). Prints quit_stuck_*_ms
for each, quit_stuck_output_ms the longest, and the load average."""
import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vellor_bench import App, BenchError, bench_library, frame, print_figures  # noqa: E402

# No phase may take longer than this to end: past it the app is killed and
# the figure says so.
HARD_LIMIT = 60.0


def phase(build, server, work, name, actions):
    app = App(os.path.join(build, "app", "vellor"), env={"VELLOR_AUDIO_OUTPUT": None},
              prepare=bench_library(build, 30), stderr_path=os.path.join(work, f"{name}.err"))
    try:
        # The device's stream opens before the engine says it started.
        app.wait_for_line("[PortAudio] Output", 60)
        app.wait_for_line("Engine started", 60)
        app.wait_ready(60)
        actions(app)
        os.kill(server, signal.SIGSTOP)
        try:
            # What the output holds runs out, so the device has stopped taking more.
            time.sleep(0.5)
            sent = time.monotonic()
            app.proc.send_signal(signal.SIGTERM)
            try:
                app.proc.wait(HARD_LIMIT)
            except Exception:
                app.proc.kill()
                app.proc.wait()
            ended = time.monotonic()
        finally:
            os.kill(server, signal.SIGCONT)
        app.save_log(os.path.join(work, f"{name}.log"))
        sys.stderr.write(f"{name}: exit status {app.proc.returncode}\n")
        for _when, line in app.log[-6:]:
            sys.stderr.write(f"  {line}\n")
        return (ended - sent) * 1000.0
    finally:
        app.close()


def transport(app, controller, action):
    controller.sendall(frame(json.dumps({"type": "transport", "action": action})))


def idle(_app):
    pass


def playing(app):
    c = app.controller()
    transport(app, c, "play")
    app.wait_for_line("[VellorEngine] ▶️ Playing", 30)
    time.sleep(1.0)


def stopped(app):
    c = app.controller()
    transport(app, c, "play")
    app.wait_for_line("[VellorEngine] ▶️ Playing", 30)
    time.sleep(1.0)
    transport(app, c, "stop")
    app.wait_for_line("⏹️ Stopped", 30)
    time.sleep(0.5)


def main():
    build, server, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    figures = {}
    try:
        for name, actions in (("idle", idle), ("playing", playing), ("stopped", stopped)):
            figures[f"quit_stuck_{name}_ms"] = round(phase(build, server, work, name, actions))
    except BenchError as e:
        sys.stderr.write(f"{e}\n")
        sys.exit(1)
    figures["quit_stuck_output_ms"] = max(figures.values())
    figures["quit_stuck_load_average"] = os.getloadavg()[0]
    print_figures(figures)


if __name__ == "__main__":
    main()
