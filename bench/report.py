"""Reads one benchmark's output for scripts/run-bench and prints its figures.

    report.py program NAME OUTPUT LOG STATUS   Google Benchmark JSON
    report.py script NAME OUTPUT LOG STATUS    name=value lines

Prints the figures on standard output. When the benchmark failed (non-zero
STATUS, an error in a benchmark, or output that does not parse) it says why
on standard error, with the end of its log, and exits 1."""
import json
import re
import sys

# Google Benchmark's own fields of a run; everything else is a counter.
RUN_FIELDS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
    "error_occurred", "error_message", "aggregate_name", "aggregate_unit", "label",
}
FIGURE = re.compile(r"^([A-Za-z][A-Za-z0-9_]*)=(\S+)$")


def number(v):
    return f"{v:.6g}" if isinstance(v, float) else str(v)


def program(text):
    """Figures and errors of a Google Benchmark JSON report."""
    try:
        data = json.loads(text)
    except ValueError as e:
        bad = next((line for line in text.splitlines() if line.strip() and not line.lstrip().startswith(("{", "}", "\"", "[", "]"))), "")
        raise ValueError(f"its output is not JSON ({e}){': ' + bad[:120] if bad else ''}")
    lines, errors = [], []
    for run in data.get("benchmarks", []):
        if run.get("error_occurred"):
            errors.append(f"{run['name']}: {run.get('error_message', 'error')}")
            continue
        parts = [f"time_{run.get('time_unit', 'ns')}={number(run.get('real_time'))}"]
        parts += [f"{k}={number(v)}" for k, v in run.items() if k not in RUN_FIELDS and isinstance(v, (int, float))]
        lines.append(f"{run['name']}  " + "  ".join(parts))
    if not data.get("benchmarks"):
        errors.append("it ran no benchmark")
    return lines, errors


def script(text):
    """Figures of name=value lines; any other line is an error."""
    lines, errors = [], []
    for line in text.splitlines():
        if not line.strip():
            continue
        if FIGURE.match(line.strip()):
            lines.append(line.strip())
        else:
            errors.append(f"a line that is not a figure: {line[:120]}")
    if not lines and not errors:
        errors.append("it printed no figure")
    return lines, errors


def tail(path, count=8):
    try:
        with open(path, errors="replace") as f:
            return f.read().splitlines()[-count:]
    except OSError:
        return []


def main():
    kind, name, output, log, status = sys.argv[1:6]
    with open(output, errors="replace") as f:
        text = f.read()
    try:
        lines, errors = (program if kind == "program" else script)(text)
    except ValueError as e:
        lines, errors = [], [str(e)]
    for line in lines:
        print(line)
    if status != "0":
        errors.insert(0, f"it exited with status {status}")
    if not errors:
        return 0
    for e in errors:
        print(f"{name}: FAILED: {e}", file=sys.stderr)
    for line in tail(log):
        print(f"{name}:   | {line}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
