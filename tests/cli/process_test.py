#!/usr/bin/env python3
"""Process-level checks that the transcript cases cannot express: the JSON
object parsed by Python's json module, the history's rows against the calls
counted by the objective, interrupts, and output that cannot be written.

    process_test.py --tool POWELL --workdir OBJECTIVES --ext .so [-k NAME]

Each check prints its name and PASS or FAIL; the exit status is 1 when any
failed. POSIX only: signals and /dev/full.
"""

import argparse
import csv
import json
import math
import os
import signal
import subprocess
import sys
import tempfile
import time

WORKED = ["0", "0", "0.000001", "100", "0.1"]
CHECKS = []


def check(function):
    CHECKS.append(function)
    return function


class Tool:
    def __init__(self, path, workdir, ext):
        self.path = os.path.abspath(path)
        self.workdir = workdir
        self.ext = ext

    def library(self, name):
        return name + self.ext

    def run(self, args, calls=False, **kwargs):
        """Runs the tool; returns (CompletedProcess, calls or None)."""
        env = dict(os.environ)
        calls_file = None
        if calls:
            handle, calls_file = tempfile.mkstemp(prefix="calls-", dir=self.workdir)
            os.close(handle)
            env["POWELL_CALLS_FILE"] = calls_file
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        result = subprocess.run([self.path] + args, cwd=self.workdir, env=env, timeout=60,
                                stdin=subprocess.DEVNULL, **kwargs)
        count = None
        if calls_file:
            with open(calls_file) as text:
                words = text.read().split()
            os.remove(calls_file)
            count = int(words[1]) if len(words) == 2 else None
        return result, count


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


@check
def json_worked_case(tool):
    result, calls = tool.run(["--json", tool.library("counting_quadratic")] + WORKED, calls=True)
    expect(result.returncode == 0, f"status {result.returncode}")
    report = json.loads(result.stdout)
    expect(report["status"] == "converged", report["status"])
    expect(repr(report["x"][0]).startswith("2.051282") and len(repr(report["x"][0])) >= 18,
           f"x[0] in round-trip form: {report['x'][0]!r}")
    expect(report["evaluations"] == calls == 557, f"evaluations {report['evaluations']}, calls {calls}")
    expect(report["iterations"] == 3 and report["n"] == 2 and report["max_iter"] == 100, str(report))
    expect(report["eps"] == 1e-6 and report["step"] == 0.1 and report["method"] == "basic", str(report))
    expect(report["seconds"] >= 0 and report["library"] == tool.library("counting_quadratic"), str(report))
    expect(result.stderr == b"", result.stderr)


@check
def json_every_stop_parses(tool):
    stops = {
        "evaluation_limit": ["--max-evals", "50"],
        "target_reached": ["--target", "-3"],
        "max_iterations": [],
    }
    for status, options in stops.items():
        args = ["--json"] + options + [tool.library("counting_quadratic"), "0", "0", "0.000001",
                                        "1" if status == "max_iterations" else "100", "0.1"]
        result, calls = tool.run(args, calls=True)
        report = json.loads(result.stdout)
        expect(report["status"] == status, f"{options}: {report['status']}")
        expect(report["evaluations"] == calls, f"{options}: {report['evaluations']} against {calls} calls")


@check
def json_non_finite_numbers_stay_standard(tool):
    result, _ = tool.run(["--json", tool.library("nan_everywhere"), "inf", "0", "1e-6", "0", "0.1"])
    text = result.stdout.decode()
    # Python's parser accepts NaN; a strict parser must too, so none may appear.
    for word in ("NaN", "Infinity"):
        expect(word not in text, f"{word} in {text}")
    report = json.loads(text, parse_constant=lambda name: (_ for _ in ()).throw(ValueError(name)))
    expect(report["f"] is None and report["f_text"] == "nan", str(report))
    expect(report["x"][0] is None and report["x_text"][0] == "inf", str(report))


@check
def json_error_object(tool):
    result, _ = tool.run(["--json", tool.library("missing"), "0", "1e-6", "5", "0.1"])
    expect(result.returncode == 1, f"status {result.returncode}")
    report = json.loads(result.stdout)
    expect(report["status"] == "error" and "Could not load DLL" in report["message"], str(report))
    expect(b"RUNTIME ERROR: Could not load DLL" in result.stderr, result.stderr)


@check
def history_rows_are_the_calls(tool):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "run.csv")
        for options in ([], ["--max-evals", "123"], ["--target", "-3"], ["--method", "model"],
                        ["--method", "model", "--max-evals", "9"]):
            result, calls = tool.run(["--history", path] + options + [tool.library("counting_quadratic")] + WORKED,
                                     calls=True)
            with open(path, newline="") as history:
                rows = list(csv.reader(history))
            expect(rows[0] == ["evaluation", "iteration", "f", "x0", "x1"], rows[0])
            expect(len(rows) - 1 == calls, f"{options}: {len(rows) - 1} rows, {calls} calls")
            expect([int(row[0]) for row in rows[1:]] == list(range(1, calls + 1)), "evaluation numbers")
            iterations = [int(row[1]) for row in rows[1:]]
            expect(iterations == sorted(iterations), "iteration column never falls")
            first = rows[1]
            expect(float(first[2]) == 41.0 and first[3:] == ["0", "0"], str(first))
            if "model" in options:
                result_json, _ = tool.run(["--json"] + options + [tool.library("counting_quadratic")] + WORKED)
                report = json.loads(result_json.stdout)
                expect(report["method"] == "model" and report["evaluations"] == calls, str(report))
        # The last row of the worked case is the result block's evaluation, in full precision.
        result, _ = tool.run(["--json", "--history", path, tool.library("counting_quadratic")] + WORKED)
        report = json.loads(result.stdout)
        with open(path, newline="") as history:
            last = list(csv.reader(history))[-1]
        expect([float(value) for value in last[3:]] == report["x"], f"{last} against {report['x']}")
        expect(float(last[2]) == report["f"], f"{last[2]} against {report['f']}")


def interrupted_run(tool, sent, options=()):
    process = subprocess.Popen([tool.path, *options, tool.library("slow_bowl")] + WORKED, cwd=tool.workdir,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    time.sleep(0.3)  # well into the first line search at 2 ms a call
    for number in sent:
        process.send_signal(number)
        time.sleep(0.05)
    stdout, stderr = process.communicate(timeout=30)
    return process.returncode, stdout.decode(), stderr.decode()


@check
def interrupt_reports_the_best_point(tool):
    for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
        code, stdout, stderr = interrupted_run(tool, [number])
        expect(code == status, f"{number.name}: status {code}, {stderr}")
        expect("RESULT: INTERRUPTED" in stdout and "F(min) = " in stdout, stdout)
        shown = float(stdout.split("F(min) = ")[1].split()[0])
        expect(shown < 41.0, f"the best value seen is below the start's 41: {shown}")


@check
def second_interrupt_ends_at_once(tool):
    code, stdout, _ = interrupted_run(tool, [signal.SIGINT, signal.SIGINT])
    # Either the run had already reported, or the second signal killed it.
    expect(code in (130, -signal.SIGINT), f"status {code}")


def long_model_run(tool, options):
    """Starts the model method on Rosenbrock at n = 500, a run of minutes
    whose linear algebra between calls outweighs the calls."""
    start = ["-1"] * 500
    return subprocess.Popen([tool.path, *options, "--method", "model", tool.library("rosenbrock")] + start +
                            ["1e-12", "1000000", "0.1"], cwd=tool.workdir, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


@check
def budgets_are_kept_during_the_model_methods_algebra(tool):
    began = time.monotonic()
    process = long_model_run(tool, ["--max-time", "1"])
    stdout, stderr = process.communicate(timeout=60)
    took = time.monotonic() - began
    expect(process.returncode == 0 and b"RESULT: TIME LIMIT REACHED" in stdout, f"{process.returncode} {stderr}")
    expect(took < 1.5, f"--max-time 1 took {took:.2f} s")
    process = long_model_run(tool, [])
    time.sleep(1.0)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=60)
    took = time.monotonic() - sent
    expect(process.returncode == 130 and b"RESULT: INTERRUPTED" in stdout, f"{process.returncode} {stderr}")
    expect(took < 0.5, f"SIGINT acted on after {took:.2f} s")


def unwritable(tool, **kwargs):
    result, _ = tool.run([tool.library("counting_quadratic")] + WORKED, **kwargs)
    return result


@check
def failed_writes_are_failures(tool):
    with open("/dev/full", "wb") as full:
        result = unwritable(tool, stdout=full)
    expect(result.returncode == 1 and b"No space left on device" in result.stderr, str(result))
    closed = subprocess.run(f"exec >&-; exec '{tool.path}' {tool.library('counting_quadratic')} " + " ".join(WORKED),
                            shell=True, cwd=tool.workdir, stderr=subprocess.PIPE, timeout=60)
    expect(closed.returncode == 1 and b"could not write standard output" in closed.stderr, str(closed))
    # A reader that is gone, with SIGPIPE ignored: EPIPE must not pass for success.
    # The slow objective keeps the run going until after the reader is gone.
    ignored = subprocess.Popen([tool.path, tool.library("slow_bowl")] + WORKED, cwd=tool.workdir,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    ignored.stdout.close()
    _, stderr = ignored.communicate(timeout=60)
    expect(ignored.returncode == 1 and b"Broken pipe" in stderr, f"{ignored.returncode} {stderr}")
    # With SIGPIPE at its default, `| head -1` ends the tool quietly as before.
    head = subprocess.run(f"'{tool.path}' {tool.library('slow_bowl')} " + " ".join(WORKED) + " | head -1",
                          shell=True, cwd=tool.workdir, capture_output=True, timeout=60)
    expect(head.stdout == b"Starting Powell Optimization...\n" and head.stderr == b"", str(head))


@check
def a_stream_named_as_library_does_not_hang(tool):
    slow = subprocess.Popen(["sleep", "30"], stdout=subprocess.PIPE)
    try:
        result = subprocess.run([tool.path, "/dev/stdin", "0", "1e-6", "10", "0.1"], stdin=slow.stdout,
                                capture_output=True, timeout=20)
    finally:
        slow.kill()
        slow.wait()
    expect(result.returncode == 1 and b"Could not load DLL: /dev/stdin" in result.stderr, str(result))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--ext", required=True)
    parser.add_argument("-k", dest="only", help="run only the checks whose name contains this")
    options = parser.parse_args()
    tool = Tool(options.tool, options.workdir, options.ext)
    passed = failed = 0
    for function in CHECKS:
        if options.only and options.only not in function.__name__:
            continue
        try:
            function(tool)
            print("PASS", function.__name__)
            passed += 1
        except (AssertionError, subprocess.TimeoutExpired, ValueError, KeyError) as failure:
            print("FAIL", function.__name__, "-", failure)
            failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
