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
import random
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
        env = dict(kwargs.pop("env", os.environ))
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
    # The start is in the object, so that a multistart's results say where each began;
    # a start that is not finite is a number the JSON cannot hold, given as text too.
    expect(report["x0"] == [0, 0] and "x0_text" not in report, str(report))
    result, _ = tool.run(["--json", tool.library("counting_quadratic"), "0.5", "-inf", "1e-6", "1", "0.1"])
    report = json.loads(result.stdout)
    expect(report["x0"] == [0.5, None] and report["x0_text"] == ["0.5", "-inf"], str(report))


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
def json_one_object_on_every_path(tool):
    """With --json, stdout is one JSON object whatever ends the run once the
    options have been read; json.loads refuses anything more or less."""
    quadratic = [tool.library("counting_quadratic")] + WORKED
    with tempfile.TemporaryDirectory() as scratch:
        cases = [
            (["--json", "--max-evals=0"] + quadratic, 2, "error", "--max-evals needs"),
            (["--json", "--bogus"] + quadratic, 2, "error", "unknown option '--bogus'"),
            (["--bogus", "--json"] + quadratic, 2, "error", "unknown option '--bogus'"),
            (["--json", "--max-time=1e-320"] + quadratic, 2, "error", "too close to 0"),
            (["--max-time", "0", "--json"] + quadratic, 2, "error", "seconds above 0"),
            (["--json", "--lower=5,5"] + quadratic, 2, "error", "outside the bounds"),
            (["--json", tool.library("counting_quadratic"), "0"], 1, "error", "Not enough arguments"),
            (["--json", "--history=/nonexistent/dir/h.csv"] + quadratic, 1, "error", "could not open history"),
            (["--json", "--history", scratch] + quadratic, 1, "error", "could not open history"),
            # The run converged, but its history is lost: an error, the run's own status beside it.
            (["--json", "--history", "/dev/full"] + quadratic, 1, "error", "No space left on device"),
        ]
        for args, status, report_status, text in cases:
            result, _ = tool.run(args)
            expect(result.returncode == status, f"{args}: status {result.returncode}")
            report = json.loads(result.stdout)
            expect(report["status"] == report_status, f"{args}: {report}")
            expect(text in report.get("error", report["message"]), f"{args}: {report}")
            expect(result.stderr.count(b"\n") == 1, f"{args}: one error line, not {result.stderr}")
    # A finished run whose history failed still reports where it got to.
    expect(report["iterations"] == 3 and report["x"][0] > 2.05, str(report))


@check
def json_is_utf8_whatever_the_path(tool):
    for name, shown in ((b"\xffmissing.so", "\ufffdmissing.so"), ("caf\u00e9.so".encode(), "caf\u00e9.so"),
                        (b"\xc3(\xed\xa0\x80.so", "\ufffd(\ufffd\ufffd\ufffd.so")):
        result = subprocess.run([tool.path.encode(), b"--json", name, b"0", b"1e-6", b"5", b"0.1"],
                                cwd=tool.workdir, capture_output=True, timeout=60)
        report = json.loads(result.stdout.decode("utf-8"))
        expect(report["library"] == shown and result.returncode == 1, f"{name!r}: {report}")


@check
def history_rows_are_the_calls(tool):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "run.csv")
        for options in ([], ["--max-evals", "123"], ["--target", "-3"], ["--method", "model"],
                        ["--method", "model", "--max-evals", "9"]):
            fresh(path)
            result, calls = tool.run(["--history", path] + options + [tool.library("counting_quadratic")] + WORKED,
                                     calls=True)
            with open(path, newline="") as history:
                rows = list(csv.reader(history))
            expect(rows[0] == ["evaluation", "iteration", "f", "x0", "x1", "check"], rows[0])
            expect(len(rows) - 1 == calls, f"{options}: {len(rows) - 1} rows, {calls} calls")
            expect([int(row[0]) for row in rows[1:]] == list(range(1, calls + 1)), "evaluation numbers")
            iterations = [int(row[1]) for row in rows[1:]]
            expect(iterations == sorted(iterations), "iteration column never falls")
            first = rows[1]
            expect(float(first[2]) == 41.0 and first[3:-1] == ["0", "0"], str(first))
            if "model" in options:
                result_json, _ = tool.run(["--json"] + options + [tool.library("counting_quadratic")] + WORKED)
                report = json.loads(result_json.stdout)
                expect(report["method"] == "model" and report["evaluations"] == calls, str(report))
        # The last row of the worked case is the result block's evaluation, in full precision.
        fresh(path)
        result, _ = tool.run(["--json", "--history", path, tool.library("counting_quadratic")] + WORKED)
        report = json.loads(result.stdout)
        with open(path, newline="") as history:
            last = list(csv.reader(history))[-1]
        expect([float(value) for value in last[3:-1]] == report["x"], f"{last} against {report['x']}")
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
def progress_to_a_reader_that_went_away_ends_the_lines_not_the_run(tool):
    """`powell --progress ... 2>&1 >out | head -1`: head leaves after the first
    line, while the slow objective keeps the run going; the later lines are
    lost, the result is not."""
    with tempfile.TemporaryDirectory() as scratch:
        for options in (["--json", "--progress"], ["--progress"]):
            out_path = os.path.join(scratch, "out")
            with open(out_path, "wb") as out:
                run = subprocess.Popen([tool.path] + options + [tool.library("slow_bowl")] + WORKED, cwd=tool.workdir,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE)
            head = subprocess.run(["head", "-1"], stdin=run.stderr, capture_output=True, timeout=60)
            run.stderr.close()
            status = run.wait(timeout=60)
            expect(head.stdout.startswith(b"Iteration 1: F = "), f"{options}: head read {head.stdout}")
            expect(status == 0, f"{options}: status {status}")
            written = read_bytes(out_path)
            if "--json" in options:
                report = json.loads(written)
                expect(report["status"] == "converged" and report["evaluations"] == 557, f"{options}: {report}")
            else:
                expect(written.startswith(b"Starting Powell Optimization...\n") and
                       written.endswith(b"Iterations: 3\n========================================\n"),
                       f"{options}: {written}")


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


def faulty(tool, args, fail_at=None, how=None, call_ms=None, text=None, chatty=None, popen=False, **kwargs):
    """Runs the tool on faulty_bowl (the worked-case quadratic); returns
    (CompletedProcess or Popen, path of the log of finished calls)."""
    env = dict(os.environ)
    handle, log = tempfile.mkstemp(prefix="calls-", dir=tool.workdir)
    os.close(handle)
    env["POWELL_CALLS_LOG"] = log
    # Under AddressSanitizer the crash must stay a crash, as users see it,
    # rather than become the sanitizer's report and exit status 1.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "handle_segv=0"]))
    for name, value in (("POWELL_FAIL_AT", fail_at), ("POWELL_FAIL_HOW", how), ("POWELL_CALL_MS", call_ms),
                        ("POWELL_FAIL_TEXT", text), ("POWELL_CHATTY", chatty)):
        if value is not None:
            env[name] = str(value)
    command = [tool.path] + args[:-1] + [tool.library("faulty_bowl")] + args[-1]
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    if popen:
        return subprocess.Popen(command, cwd=tool.workdir, env=env, stdin=subprocess.DEVNULL, **kwargs), log
    return subprocess.run(command, cwd=tool.workdir, env=env, timeout=60, stdin=subprocess.DEVNULL, **kwargs), log


def finished_calls(log):
    with open(log) as text:
        count = len(text.read().split())
    os.remove(log)
    return count


def read_bytes(path):
    with open(path, "rb") as stream:
        return stream.read()


def history_rows(path):
    return read_bytes(path).decode().splitlines()[1:]


def values_of(row):
    """A history row's numbers: evaluation, iteration, f and x, without its check."""
    return [float(v) for v in row.split(",")[:-1]]


def fresh(*paths):
    """Removes histories and what stands beside them, for a run that is to
    write one afresh (a history is never cut: a second run appends)."""
    for path in paths:
        for name in (path, path + ".objective", path + ".pending"):
            if os.path.exists(name):
                os.remove(name)


def killed_run(tool, args, history, after_rows):
    """A run at 2 ms a call, killed by SIGKILL once its history holds
    after_rows rows; returns (stdout, finished calls)."""
    with tempfile.TemporaryFile() as out:
        process, log = faulty(tool, args, call_ms=2, popen=True, stdout=out)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and process.poll() is None:
            if os.path.exists(history) and len(history_rows(history)) >= after_rows:
                break
            time.sleep(0.005)
        process.kill()
        process.wait()
        out.seek(0)
        return out.read(), finished_calls(log)


# (method and budget options, the run's trailing numbers, the failing call)
INTERRUPTED_RUNS = [
    (["--method", "basic"], WORKED, 300),
    (["--method", "model"], WORKED, 20),
    (["--method", "basic", "--max-evals", "400"], WORKED, 250),
    (["--method", "model", "--max-evals", "25"], WORKED, 17),
    (["--method", "basic", "--lower=-1,-3", "--upper=3,0", "--target", "-3.1"], ["0", "0", "1e-6", "100", "0.5"], 101),
]


@check
def a_crash_or_kill_loses_nothing_and_resume_finishes_the_run(tool):
    """An objective that crashes on call k, or a SIGKILL, leaves the k - 1
    finished calls in the history and a prefix of the transcript; --resume
    then prints the uninterrupted run's transcript byte for byte, leaves its
    history, and calls the objective only for the rest."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        reference = os.path.join(scratch, "reference.csv")
        for options, numbers, k in INTERRUPTED_RUNS:
            for fault in ("crash", "kill"):
                name = f"{options} {fault}"
                fresh(history, reference)
                whole, log = faulty(tool, options + ["--history", reference, numbers])
                total = finished_calls(log)
                expect(whole.returncode == 0, f"{name}: {whole}")
                if fault == "crash":
                    broken, log = faulty(tool, options + ["--history", history, numbers], fail_at=k, call_ms=1)
                    finished = finished_calls(log)
                    expect(broken.returncode == -signal.SIGSEGV, f"{name}: status {broken.returncode}")
                    expect(finished == k - 1, f"{name}: {finished} calls finished")
                    stdout = broken.stdout
                else:
                    stdout, finished = killed_run(tool, options + ["--history", history, numbers], history, k - 1)
                rows = history_rows(history)
                # A call killed after it returned but before its row was written is the one in flight.
                expect(finished - 1 <= len(rows) <= finished and len(rows) > 0, f"{name}: {len(rows)} rows, {finished} calls")
                expect(rows == history_rows(reference)[:len(rows)], f"{name}: rows differ from the whole run's")
                expect(whole.stdout.startswith(stdout), f"{name}: {stdout!r} not a prefix of the whole run's")
                expect(stdout.count(b"Iteration") >= (1 if "basic" in options and k >= 250 else 0), f"{name}: {stdout!r}")
                resumed, log = faulty(tool, options + ["--resume", history, "--history", history, numbers])
                calls = finished_calls(log)
                expect(resumed.stdout == whole.stdout and resumed.returncode == 0, f"{name}: {resumed}")
                expect(read_bytes(history) == read_bytes(reference), f"{name}: the resumed history differs")
                expect(calls == total - len(rows), f"{name}: {calls} calls for the {total - len(rows)} left")
        # Into another file, with --json: the same object but for the time, and the whole history.
        options, numbers, k = INTERRUPTED_RUNS[0]
        fresh(history, reference)
        faulty(tool, options + ["--history", history, numbers], fail_at=k, call_ms=1)
        whole, _ = faulty(tool, options + ["--json", "--history", reference, numbers])
        other = os.path.join(scratch, "other.csv")
        resumed, _ = faulty(tool, options + ["--json", "--resume", history, "--history", other, numbers])
        reports = [json.loads(result.stdout) for result in (whole, resumed)]
        for report in reports:
            del report["seconds"]
        expect(reports[0] == reports[1], f"{reports}")
        expect(read_bytes(other) == read_bytes(reference), "the history written afresh differs")


def runs_in(path):
    """The rows of each run in a history: a row numbered 1 begins a run."""
    runs = []
    for row in history_rows(path):
        if row.startswith("1,"):
            runs.append([])
        runs[-1].append(row)
    return runs


@check
def resume_drops_a_torn_row_and_never_loses_a_recorded_one(tool):
    """A torn last row (or a NUL tail) goes; every complete row stays, whatever
    the resumed run does: another eps, a smaller budget or a time limit that
    ends it during the replay. A run that parts from the file's last run
    adds its own rows, numbered from 1, after every earlier row."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        reference = os.path.join(scratch, "reference.csv")
        whole, _ = faulty(tool, ["--history", reference, WORKED])
        text = read_bytes(reference)
        record = read_bytes(reference + ".objective")
        for name, tail in (("torn", text[:text.index(b"\n101,") + 9]),
                           ("nul", text[:text.index(b"\n101,") + 1] + b"\0" * 5000)):
            with open(history, "wb") as stream:
                stream.write(tail)
            with open(history + ".objective", "wb") as stream:
                stream.write(record)
            resumed, log = faulty(tool, ["--resume", history, "--history", history, WORKED])
            expect(resumed.stdout == whole.stdout and read_bytes(history) == text, f"{name}: {resumed}")
            expect(finished_calls(log) == 557 - 100, f"{name}: calls")
        changes = [
            ("another eps", [], WORKED[:2] + ["0.01"] + WORKED[3:]),
            ("another step", [], WORKED[:4] + ["0.5"]),
            ("another method", ["--method", "model"], WORKED),
            ("a smaller budget", ["--max-evals", "100"], WORKED),
            ("a time limit in the replay", ["--max-time", "1e-6"], WORKED),
        ]
        for name, options, numbers in changes:
            fresh(reference)
            alone_run, log = faulty(tool, options + ["--history", reference, numbers])
            alone = finished_calls(log)
            with open(history, "wb") as stream:
                stream.write(text)
            resumed, log = faulty(tool, options + ["--resume", history, "--history", history, numbers])
            calls = finished_calls(log)
            after = read_bytes(history)
            expect(after.startswith(text), f"{name}: the recorded rows changed")
            if "time" in name:
                expect(b"TIME LIMIT REACHED" in resumed.stdout and after == text, f"{name}: {resumed}")
                continue
            expect(resumed.stdout == alone_run.stdout and resumed.returncode == 0, f"{name}: {resumed}")
            runs = runs_in(history)
            if "budget" in name:
                expect(after == text and calls == 0, f"{name}: {len(runs)} runs, {calls} calls")
                continue
            # The new run's rows are those of the same run made afresh, and
            # each point the first run had evaluated was not evaluated again.
            expect(len(runs) == 2 and runs[1] == history_rows(reference), f"{name}: {len(runs)} runs")
            known = {row.split(",", 3)[3] for row in runs[0]}
            repeated = sum(1 for row in runs[1] if row.split(",", 3)[3] in known)
            expect(repeated > 0 and calls <= alone - repeated, f"{name}: {calls} calls of {alone}, {repeated} known")
        # A history of two runs resumes like any other: the last run goes on.
        with open(history, "wb") as stream:
            stream.write(text)
        model = ["--method", "model", "--resume", history, "--history", history, WORKED]
        first, _ = faulty(tool, model)
        both = read_bytes(history)
        again, log = faulty(tool, model)
        expect(again.stdout == first.stdout and finished_calls(log) == 0 and read_bytes(history) == both,
               "the second run resumed: calls or rows")


@check
def resume_refuses_another_run_before_writing(tool):
    """A history that is not this run's is refused with one line, exit 2,
    before the banner and before --history is touched."""
    with tempfile.TemporaryDirectory() as scratch:
        good = os.path.join(scratch, "good.csv")
        faulty(tool, ["--history", good, WORKED])
        checked = read_bytes(good).split(b"\n")
        # The rows of an older version's file, without the check column: the
        # same edits are then told by what they break.
        lines = [line.rsplit(b",", 1)[0] if line else line for line in checked]
        with open(good, "wb") as stream:
            stream.write(b"\n".join(lines))
        fifo = os.path.join(scratch, "fifo.csv")
        os.mkfifo(fifo)
        def written(name, content):
            path = os.path.join(scratch, name)
            with open(path, "wb") as stream:
                stream.write(content)
            return path
        cases = [
            ("three_variables", ["0", "0", "0"] + WORKED[2:], good, "not the history of a run of 3 variables"),
            ("extra_column", WORKED, written("extra.csv", b"\n".join(lines[:3] + [lines[3] + b",7"] + lines[4:])),
             "line 4 is not a row"),
            ("missing_column", WORKED, written("missing.csv", b"\n".join(lines[:2] + [lines[2].rsplit(b",", 1)[0]]
                                                                          + lines[3:])), "line 3 is not a row"),
            ("renumbered", WORKED, written("renumbered.csv", b"\n".join(lines[:2] + [b"7" + lines[2][1:]] + lines[3:])),
             "line 3 is not a row"),
            ("not_a_number", WORKED, written("text.csv", b"\n".join(lines[:4] + [lines[4].replace(b",", b",x", 1)]
                                                                      + lines[5:])), "line 5 is not a row"),
            ("empty", WORKED, written("empty.csv", b""), "no header line"),
            ("missing", WORKED, os.path.join(scratch, "absent.csv"), "No such file"),
            ("directory", WORKED, scratch, "Is a directory"),
            # A file that is no history is refused at its first line, not read whole.
            ("endless", WORKED, "/dev/zero", "not a regular file"),
            ("fifo", WORKED, fifo, "not a regular file"),
            ("trailing_comma", WORKED, written("comma.csv", b"\n".join(lines[:3] + [lines[3] + b","] + lines[4:])),
             "line 4 is not a row"),
            ("numbered_from_2", WORKED, written("from2.csv", b"\n".join(lines[:1] + lines[2:])), "line 2 is not a row"),
            ("long_line", WORKED, written("long.csv", b"\n".join(lines[:3] + [b"9" * 100000] + lines[3:])),
             "line 4 is not a row"),
        ]
        # In a file with checks, any edit of a row's text is told as such.
        changed = "was changed or damaged since it was written: its check does not match"
        for name, row, edit in [
            ("checked_value", 5, lambda line: line.replace(b",41,", b",-99,", 1) if b",41," in line else
             line.replace(b",", b",1", 3)),
            ("checked_coordinate", 7, lambda line: line[:-12] + (b"1" if line[-12:-11] != b"1" else b"2") + line[-11:]),
            ("checked_extra_column", 4, lambda line: line.rsplit(b",", 1)[0] + b",7," + line.rsplit(b",", 1)[1]),
            ("checked_check", 3, lambda line: line[:-1] + (b"0" if line[-1:] != b"0" else b"1")),
            ("checked_missing_check", 3, lambda line: line.rsplit(b",", 1)[0]),
        ]:
            edited = checked[:row - 1] + [edit(checked[row - 1])] + checked[row:]
            cases.append((name, WORKED, written(name + ".csv", b"\n".join(edited)), f"line {row} {changed}"))
        for name, numbers, resume, message in cases:
            keep = written("keep.csv", b"an earlier run's history\n")
            for extra in ([], ["--json"]):
                result, log = faulty(tool, extra + ["--resume", resume, "--history", keep, numbers])
                expect(result.returncode == 2, f"{name}: status {result.returncode} {result.stderr}")
                stderr = result.stderr.decode()
                expect(stderr.count("\n") == 1 and stderr.startswith("powell: cannot resume from ") and
                       message in stderr, f"{name}: {stderr!r}")
                if extra:
                    expect(json.loads(result.stdout)["status"] == "error", f"{name}: {result.stdout}")
                else:
                    expect(result.stdout == b"", f"{name}: {result.stdout}")
                expect(read_bytes(keep) == b"an earlier run's history\n" and finished_calls(log) == 0, name)


@check
def nothing_is_destroyed_before_the_run(tool):
    """The history is opened only once the library has loaded and every
    argument converted, and never over the library itself."""
    with tempfile.TemporaryDirectory() as scratch:
        earlier = os.path.join(scratch, "earlier.csv")
        library = os.path.abspath(os.path.join(tool.workdir, tool.library("quadratic")))
        alias = os.path.join(scratch, "alias" + tool.ext)
        os.symlink(library, alias)
        original = read_bytes(library)
        # args, status, the lines on stderr: the error, and after a load
        # failure the hint at --verbose that any option brings.
        cases = [
            (["--history", earlier, tool.library("typo"), "0", "0", "1e-6", "100", "0.1"], 1, 2),
            (["--history", earlier, tool.library("quadratic"), "0", "zero", "1e-6", "100", "0.1"], 1, 1),
            (["--history", earlier, "--lower=1,1", tool.library("quadratic"), "0", "0", "1e-6", "100", "0.1"], 2, 1),
            # FILE forgotten: the library is taken for it, and "0" for the library; it
            # holds no history, so it is refused as it is.
            (["--history", tool.library("quadratic"), "0", "0", "1e-6", "100", "0.1"], 2, 1),
            (["--history", library, tool.library("quadratic"), "0", "0", "1e-6", "100", "0.1"], 2, 1),
            (["--history", alias, "./" + tool.library("quadratic"), "0", "0", "1e-6", "100", "0.1"], 2, 1),
        ]
        earlier_rows = b"evaluation,iteration,f,x0,x1\n1,0,41,0,0\n"
        for args, status, lines in cases:
            with open(earlier, "wb") as stream:
                stream.write(earlier_rows)
            result, _ = tool.run(args)
            expect(result.returncode == status, f"{args}: status {result.returncode} {result.stderr}")
            expect(read_bytes(earlier) == earlier_rows, f"{args}: the earlier history was touched")
            expect(read_bytes(library) == original, f"{args}: the library was written")
            expect(result.stderr.count(b"\n") == lines, f"{args}: {result.stderr}")


@check
def rows_reach_the_file_while_a_call_hangs(tool):
    """40 fast calls, then one that never returns: their rows are in the file
    within a tenth of a second, so SIGTERM then SIGKILL (a preemption) loses
    none; a second signal during the hang writes them and ends the run."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        for signals in ([signal.SIGTERM, signal.SIGKILL], [signal.SIGINT, signal.SIGINT], [signal.SIGTERM, signal.SIGINT]):
            fresh(history)
            process, log = faulty(tool, ["--history", history, WORKED], fail_at=41, how="hang", popen=True)
            deadline = time.monotonic() + 20
            while finished_calls_so_far(log) < 40 and time.monotonic() < deadline:
                time.sleep(0.005)
            time.sleep(0.1)
            rows = len(history_rows(history))
            for number in signals:
                process.send_signal(number)
                time.sleep(0.05)
            process.communicate(timeout=30)
            expect(rows == 40 and len(history_rows(history)) == 40, f"{signals}: {rows} rows after 0.1 s")
            expect(process.returncode == -signals[-1], f"{signals}: status {process.returncode}")
            os.remove(log)


@check
def a_history_only_grows(tool):
    """The same --history command twice, or another command: the file keeps
    every earlier row and the new run's follow as a run of their own, said on
    stderr; a file that is not such a history, or that holds another
    objective's values, is refused untouched."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        first, _ = faulty(tool, ["--history", history, WORKED])
        kept = read_bytes(history)
        for options, numbers in (([], WORKED), (["--method", "model"], WORKED), (["--json"], WORKED[:4] + ["0.5"])):
            before = read_bytes(history)
            again, _ = faulty(tool, options + ["--history", history, numbers])
            rows = len(history_rows(history)) - len(before.decode().splitlines()[1:])
            expect(again.returncode == 0 and read_bytes(history).startswith(before), f"{options}: {again}")
            expect(again.stderr.decode() == f"powell: {history} already holds {len(before.decode().splitlines()) - 1} "
                   f"evaluations; this run's follow them as a run of their own (--resume {history} would take "
                   "their values)\n", f"{options}: {again.stderr}")
            expect(runs_in(history)[-1] == history_rows(history)[-rows:] and rows > 0, f"{options}: its rows")
        expect(read_bytes(history).startswith(kept) and len(runs_in(history)) == 4, "four runs")
        # Not a history of this run: refused, untouched, before the banner.
        for name, content, numbers in (("notes", b"my notes\n", WORKED),
                                       ("three variables", kept, ["0", "0", "0"] + WORKED[2:])):
            other = os.path.join(scratch, "other.csv")
            with open(other, "wb") as stream:
                stream.write(content)
            refused, log = faulty(tool, ["--history", other, numbers])
            expect(refused.returncode == 2 and refused.stdout == b"" and read_bytes(other) == content and
                   finished_calls(log) == 0, f"{name}: {refused}")
            expect(b"already holds something else than this run's history" in refused.stderr, f"{name}: {refused}")
        # Another objective's values: a later resume would take them.
        other_objective, _ = tool.run(["--history", history, tool.library("quadratic")] + WORKED)
        expect(other_objective.returncode == 2 and b"holds the values of another objective" in other_objective.stderr,
               f"another objective: {other_objective}")


@check
def a_history_on_a_file_system_without_locks_is_refused_unless_asked_for(tool):
    """Without locks nothing stops two runs interleaving one file, both ending
    well: the run is refused with one line unless --history-unlocked."""
    no_locks = os.path.abspath(os.path.join(tool.workdir, "libno_locks" + tool.ext))
    env = dict(os.environ)
    env["LD_PRELOAD"] = " ".join(filter(None, [no_locks, env.get("LD_PRELOAD")]))
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        for options in ([], ["--json"], ["--jobs", "2"]):
            refused, _ = tool.run(options + ["--history", history, tool.library("quadratic")] + WORKED, env=env)
            expect(refused.returncode == 1 and refused.stderr.count(b"\n") == 1 and
                   b"is on a file system without locks" in refused.stderr and b"--history-unlocked" in refused.stderr,
                   f"{options}: {refused}")
            expect(not os.path.exists(history), f"{options}: a file was left, which would read as a broken history")
        allowed, _ = tool.run(["--history-unlocked", "--history", history, tool.library("quadratic")] + WORKED, env=env)
        expect(allowed.returncode == 0 and len(history_rows(history)) > 0, f"--history-unlocked: {allowed}")


@check
def silent_failures_get_a_line(tool):
    """A history deleted while the run writes it, and an objective with no
    number anywhere (a library or a program), end with exit 1 and a line
    saying so, with --json in the object too; without options the
    transcript of a NaN objective stays as it was."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        for jobs in ([], ["--jobs", "2"]):
            fresh(history)
            process, log = faulty(tool, jobs + ["--history", history, WORKED], call_ms=2, popen=True)
            deadline = time.monotonic() + 20
            while (not os.path.exists(history) or len(history_rows(history)) < 20) and time.monotonic() < deadline:
                time.sleep(0.01)
            os.remove(history)
            stdout, stderr = process.communicate(timeout=60)
            finished_calls(log)
            expect(process.returncode == 1 and b"RESULT: CONVERGED" in stdout and
                   stderr.decode().endswith(f"powell: history file {history} was deleted or replaced during the run: "
                                            "its rows are not in it\n"), f"deleted {jobs}: {process.returncode} {stderr}")
        undefined = "no evaluation of the {} gave a number below +inf (nan or inf every time)"
        for name, args in (("library", [tool.library("nan_everywhere")] + WORKED),
                           ("inf", [tool.library("inf_everywhere")] + WORKED),
                           ("inf, model", ["--method", "model", tool.library("inf_everywhere")] + WORKED),
                           ("program", ["--command", "echo nan"] + WORKED[:2] +
                            ["1e-6", "2", "0.1"])):
            result, _ = tool.run(["--json"] + args)
            report = json.loads(result.stdout)
            message = undefined.format(report["evaluations"])
            # The status says error, so that a script reading it alone takes no result.
            expect(result.returncode == 1 and report["status"] == "error" and report["message"].startswith(message)
                   and report["run_status"] in ("max_iterations", "converged") and
                   result.stderr.decode().startswith("powell: " + message), f"{name}: {result}")
        plain, _ = tool.run([tool.library("nan_everywhere")] + WORKED)
        expect(plain.returncode == 0 and plain.stderr == b"" and b"F(min) = nan" in plain.stdout, f"plain: {plain}")


@check
def a_run_out_of_memory_says_what_it_needed(tool):
    """Under a memory cap, the model method at n = 10000 cannot hold its
    matrices: one line says what it would hold, instead of a bare
    std::bad_alloc, and no best point before any evaluation."""
    import resource
    with tempfile.TemporaryDirectory() as scratch:
        start = os.path.join(scratch, "start.txt")
        with open(start, "w") as stream:
            stream.write(" ".join(["1"] * 10000))
        cap = 1 << 30
        result = subprocess.run([tool.path, "--method", "model", f"--start=@{start}", tool.library("sphere"), "1e-6",
                                 "10", "0.1"], cwd=tool.workdir, capture_output=True, timeout=60,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)))
        if b"AddressSanitizer" in result.stderr or b"Sanitizer" in result.stderr:
            return  # a sanitizer's shadow memory does not start under such a cap
        expect(result.returncode == 1 and result.stderr.decode() ==
               "powell: out of memory: the model method at n = 10000 holds about 8.8 GB\n", f"{result.stderr[:300]}")


@check
def the_files_beside_a_history_are_checked_too(tool):
    """FILE.pending and FILE.objective that are no regular files are refused
    with one line, never read or opened to block; a history that is a device
    has no journal; a history of this version without its record, the only
    word on whose values these are, is refused unless --recheck-objective
    finds them again."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        faulty(tool, ["--history", history, WORKED])
        for side in (".pending", ".objective"):
            fifo = history + side
            kept = None
            if os.path.exists(fifo):
                kept = fifo + ".kept"
                os.rename(fifo, kept)
            os.mkfifo(fifo)
            for args in (["--jobs", "2", "--resume", history, "--history", history], ["--history", history],
                         ["--resume", history]):
                result, log = faulty(tool, args + [WORKED])
                finished_calls(log)
                expect(result.returncode in (1, 2) and b"is not a regular file" in result.stderr and
                       result.stderr.count(b"\n") == 1, f"{side} {args}: {result}")
            os.remove(fifo)
            if kept:
                os.rename(kept, fifo)
        # /dev/null as the history of a run in child processes: no /dev/null.pending.
        result, log = faulty(tool, ["--jobs", "2", "--history", os.devnull, WORKED])
        finished_calls(log)
        expect(result.returncode == 0 and not os.path.exists(os.devnull + ".pending"), f"/dev/null: {result}")
        # The record lost: refused, then taken once ten recorded points give their values again.
        os.remove(history + ".objective")
        refused, log = faulty(tool, ["--resume", history, WORKED])
        expect(refused.returncode == 2 and finished_calls(log) == 0 and b".objective, which names the objective "
               b"that made its values, is missing" in refused.stderr, f"no record: {refused}")
        other, _ = tool.run(["--resume", history, "--recheck-objective", tool.library("rosenbrock")] + WORKED)
        expect(other.returncode == 2 and b"it is another objective" in other.stderr, f"another objective: {other}")
        taken, log = faulty(tool, ["--resume", history, "--recheck-objective", WORKED])
        expect(taken.returncode == 0 and finished_calls(log) == 10, f"rechecked: {taken}")


def finished_calls_so_far(log):
    with open(log) as text:
        return len(text.read().split())


@check
def one_run_writes_a_history_at_a_time(tool):
    """A second run naming a history that a live run writes is refused before
    it touches it; the lock of a run that died never blocks."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        first, log = faulty(tool, ["--history", history, WORKED], call_ms=5, popen=True)
        deadline = time.monotonic() + 20
        while (not os.path.exists(history) or len(history_rows(history)) < 5) and time.monotonic() < deadline:
            time.sleep(0.01)
        for extra in ([], ["--json"], ["--resume", history]):
            second, _ = faulty(tool, extra + ["--history", history, WORKED])
            expect(second.returncode == 1 and b"is being written by another run" in second.stderr and
                   second.stderr.count(b"\n") == 1, f"{extra}: {second}")
            if extra == ["--json"]:
                expect(json.loads(second.stdout)["status"] == "error", f"{extra}: {second.stdout}")
        first.kill()
        first.wait()
        kept = read_bytes(history)
        expect(all(row.startswith(str(i + 1) + ",") for i, row in enumerate(history_rows(history))),
               "the first run's rows, and only them")
        resumed, _ = faulty(tool, ["--resume", history, "--history", history, WORKED])
        expect(resumed.returncode == 0 and read_bytes(history).startswith(kept), f"after a kill: {resumed}")
        os.remove(log)


@check
def recorded_values_serve_only_the_objective_that_made_them(tool):
    """A history names the build of the library that made it: another
    library, or another build of it, is refused unless --recheck-objective
    finds the first recorded value again, bit for bit."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        rosenbrock = tool.library("rosenbrock")
        numbers = ["-1.2", "1", "1e-6", "100", "0.1"]
        tool.run(["--max-evals", "300", "--history", history, rosenbrock] + numbers)
        kept = read_bytes(history)
        rebuilt = os.path.join(scratch, "rebuilt" + tool.ext)
        with open(rebuilt, "wb") as stream:
            stream.write(read_bytes(os.path.join(tool.workdir, rosenbrock)) + b"\0")  # another build, same code
        cases = [
            ([tool.library("sphere")], 2, "made by another build of the objective"),
            (["--recheck-objective", tool.library("sphere")], 2, "sphere.so gives 5.840000000000001 at the first recorded point"),
            ([rebuilt], 2, "add --recheck-objective"),
            (["--recheck-objective", rebuilt], 0, ""),
            ([rebuilt], 0, ""),  # that build is now one of the history's
        ]
        for args, status, message in cases:
            result, _ = tool.run(["--resume", history, "--history", history] + args[:-1] + [args[-1]] + numbers)
            expect(result.returncode == status and message.encode() in result.stderr, f"{args}: {result}")
            expect(read_bytes(history).startswith(kept), f"{args}: rows lost")
        builds = read_bytes(history + ".objective").decode().splitlines()
        expect(len(builds) == 2 and all(line.startswith("sha256 ") for line in builds), str(builds))


@check
def recorded_values_serve_only_the_objective_arg_that_made_them(tool):
    """The same build given another --objective-arg is another function: its
    history is refused for a run with another text, or none, even with
    --recheck-objective (one recorded point that gives its value again proves
    nothing when the text is known to differ), and taken for the same text.
    The JSON object names the text."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        bowl = tool.library("arg_bowl")
        numbers = ["0", "0", "1e-6", "100", "0.1"]
        tool.run(["--max-evals", "40", "--history", history, "--objective-arg", "3", bowl] + numbers)
        kept = read_bytes(history)
        another = "made with another --objective-arg (or none)"
        cases = [
            (["--objective-arg", "4"], 2, another),
            ([], 2, another),
            (["--recheck-objective", "--objective-arg", "4"], 2, another),
            (["--recheck-objective"], 2, another),
            (["--objective-arg", "3"], 0, ""),
        ]
        for args, status, message in cases:
            result, _ = tool.run(["--resume", history, "--history", history] + args + [bowl] + numbers)
            expect(result.returncode == status and message.encode() in result.stderr, f"{args}: {result}")
            expect(read_bytes(history).startswith(kept), f"{args}: rows lost")
        builds = read_bytes(history + ".objective").decode().splitlines()
        expect(len(builds) == 1 and builds[0].endswith("(with --objective-arg)"), str(builds))
        result, _ = tool.run(["--json", "--objective-arg", "3", bowl] + numbers)
        record = json.loads(result.stdout)
        expect(record["objective_arg"] == "3" and all(abs(x - 3) < 1e-5 for x in record["x"]), str(record))


@check
def the_noise_estimate_is_read_recorded_and_resumed(tool):
    """--estimate-noise reads noise of known level within a factor of 2 by
    both methods, in the JSON object; its calls are the run's own: in the
    history, answered by --resume without a call, and the same with --jobs."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        noisy = tool.library("noisy_bowl")
        numbers = ["0", "0", "0", "1e-4", "100", "0.1"]
        for eps in ("1e-3", "1e-5", "1e-7"):
            for method in ("basic", "model"):
                result, _ = tool.run(["--json", "--estimate-noise", "--method", method, "--objective-arg", eps, noisy] +
                                     numbers)
                noise = json.loads(result.stdout)["noise"]
                ratio = noise["relative"] / (float(eps) / 3 ** 0.5)
                expect(noise["verdict"] == "estimated" and 0.5 < ratio < 2, f"{eps} {method}: {noise}")
        options = ["--json", "--estimate-noise", "--method", "model"]
        counting = [tool.library("counting_quadratic")] + WORKED
        first, calls = tool.run(options + ["--history", history] + counting, calls=True)
        report = json.loads(first.stdout)
        expect(report["noise"]["verdict"] == "estimated" and report["noise"]["evaluations"] == 12, f"{report}")
        expect(calls == report["evaluations"] == len(history_rows(history)), f"{calls} {report}")
        again, calls = tool.run(options + ["--resume", history] + counting, calls=True)
        expect(calls == 0 and json.loads(again.stdout)["noise"] == report["noise"], f"{calls} {again.stdout}")
        # The basic method makes the serial run's calls with workers too.
        basic = ["--json", "--estimate-noise", "--objective-arg", "1e-5", noisy] + numbers
        parallel, _ = tool.run(["--jobs", "3"] + basic)
        serial, _ = tool.run(basic)
        expect(json.loads(parallel.stdout)["noise"] == json.loads(serial.stdout)["noise"], f"{parallel.stdout}")


@check
def the_model_method_resumes_from_any_start(tool):
    """The model method moves a start with an infinite or NaN coordinate; its
    history still resumes to the uninterrupted run's transcript."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        reference = os.path.join(scratch, "reference.csv")
        for start in (["inf", "0"], ["nan", "1"]):
            numbers = [start + WORKED[2:]]
            fresh(history, reference)
            whole, _ = faulty(tool, ["--method", "model", "--history", reference, numbers[0]])
            faulty(tool, ["--method", "model", "--history", history, numbers[0]], fail_at=15)
            resumed, log = faulty(tool, ["--method", "model", "--resume", history, "--history", history, numbers[0]])
            # A NaN coordinate stays NaN: no value is a number, which fails the run as it did the whole one.
            expect(resumed.returncode == whole.returncode == (1 if "nan" in start else 0) and
                   resumed.stdout == whole.stdout and resumed.stderr == whole.stderr, f"{start}: {resumed}")
            expect(read_bytes(history) == read_bytes(reference), f"{start}: the history differs")


def complete_rows_text(path):
    """The header and complete rows: what no later run may take away."""
    if not os.path.exists(path):
        return b""
    data = read_bytes(path)
    return data[:data.rfind(b"\n") + 1]


@check
def kills_at_random_moments_lose_no_recorded_row(tool):
    """Runs killed at random moments (SIGKILL, SIGTERM then SIGKILL, a double
    SIGINT), each resuming the last, by both methods, with the same command
    line or a changed one: no run ever takes a complete row away, every row
    reads, and the last resume finishes with the uninterrupted run's
    transcript. POWELL_KILL_ROUNDS sets the number of kills (default 12)."""
    rng = random.Random(int(os.environ.get("POWELL_KILL_SEED", "27")))
    rounds = int(os.environ.get("POWELL_KILL_ROUNDS", "12"))
    commands = {
        "basic": (["--method", "basic"], WORKED),
        "basic, eps 0.01": (["--method", "basic"], WORKED[:2] + ["0.01"] + WORKED[3:]),
        "model": (["--method", "model"], WORKED),
        "model, step 0.5": (["--method", "model"], WORKED[:4] + ["0.5"]),
    }
    kills = [[signal.SIGKILL], [signal.SIGTERM, signal.SIGKILL], [signal.SIGINT, signal.SIGINT]]
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        kept_total = 0
        for round_number in range(rounds):
            name = rng.choice(sorted(commands))
            options, numbers = commands[name]
            before = complete_rows_text(history)
            resume = ["--resume", history] if before else []
            process, log = faulty(tool, options + resume + ["--history", history, numbers],
                                  call_ms=rng.choice([0, 1, 2]), popen=True)
            time.sleep(rng.uniform(0.0, 0.4))
            for number in rng.choice(kills):
                process.send_signal(number)
                time.sleep(rng.uniform(0.0, 0.05))
            process.communicate(timeout=30)
            os.remove(log)
            after = read_bytes(history) if os.path.exists(history) else b""
            expect(after.startswith(before), f"round {round_number} ({name}): a recorded row was taken away")
            runs_in(history)  # every complete row numbered 1 or one more than the row before
            kept_total = len(history_rows(history))
        options, numbers = commands[name]
        whole, _ = faulty(tool, options + [numbers])
        final, _ = faulty(tool, options + ["--resume", history, "--history", history, numbers])
        expect(final.returncode == 0 and final.stdout == whole.stdout, f"the last resume ({name}): {final}")
        expect(read_bytes(history).startswith(complete_rows_text(history)) and kept_total > 0, "rows")


# How an objective can fail at call k: (POWELL_FAIL_HOW, exit status, the first line on stderr)
FAILURES = [
    ("throw", 1, "RUNTIME ERROR: objective failed at call {k}"),
    ("crash", -signal.SIGSEGV, "powell: the objective crashed: segmentation fault (SIGSEGV) in evaluation {k}"),
    ("abort", -signal.SIGABRT, "powell: the objective aborted (SIGABRT) in evaluation {k}"),
    ("exit", 3, "powell: the objective ended the process with exit() in evaluation {k}"),
]


@check
def a_failing_objective_reports_the_best_point_and_ends_as_it_would(tool):
    """Whatever ends the run inside the objective, every finished call is in
    the history, stderr names what happened and at which evaluation, then the
    best point so far; --json gives the error object with it; the process
    ends with the status the failure would have given. Without options the
    line stands alone."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        for how, status, first in FAILURES:
            for extra in ([], ["--json"], ["--method", "model"]):
                k = 20 if "model" in extra else 300
                name = f"{how} {extra}"
                fresh(history)
                result, log = faulty(tool, extra + ["--history", history, WORKED], fail_at=k, how=how)
                expect(result.returncode == status, f"{name}: status {result.returncode} {result.stderr}")
                lines = result.stderr.decode().splitlines()
                expect(lines[0] == first.format(k=k) and len(lines) == 2, f"{name}: {lines}")
                rows = [values_of(row) for row in history_rows(history)]
                expect(len(rows) == k - 1 == finished_calls(log), f"{name}: {len(rows)} rows")
                best = min(rows, key=lambda row: row[2])
                words = lines[1].split()
                expect(lines[1].startswith(f"powell: best so far, after {k - 1} evaluations: f = ") and
                       float(words[9]) == best[2] and [float(w) for w in words[13:]] == best[3:], f"{name}: {lines[1]}")
                if "--json" in extra:
                    report = json.loads(result.stdout)
                    expect(report["status"] == "error" and report["evaluations"] == k - 1 and
                           report["f"] == best[2] and report["x"] == best[3:] and
                           report["message"] in first.format(k=k), f"{name}: {report}")
            # The command line without options: the line alone.
            result, _ = faulty(tool, [WORKED], fail_at=300, how=how)
            expect(result.returncode == status and result.stderr.decode() == first.format(k=300) + "\n",
                   f"{how} without options: {result.returncode} {result.stderr}")


# An objective's exception text with line breaks, and the one line the tool
# makes of it: (text, line)
BROKEN_TEXTS = [
    ("simulation diverged\nat step 5", "simulation diverged at step 5"),
    ("windows\r\nline\rends", "windows line ends"),
    ("two\n\nbreaks", "two  breaks"),
    ("trailing\r\n\n", "trailing"),
    ("\n", ""),
]


@check
def an_error_text_with_line_breaks_is_one_line(tool):
    for text, line in BROKEN_TEXTS:
        for extra in ([], ["--json"]):
            result, _ = faulty(tool, extra + [WORKED], fail_at=3, how="throw", text=text)
            expect(result.returncode == 1, f"{text!r} {extra}: status {result.returncode}")
            # With an option, the best-point line follows the one error line.
            lines = result.stderr.decode().split("\n")
            expect(lines[0] == f"RUNTIME ERROR: {line}" and len(lines) == (3 if extra else 2),
                   f"{text!r} {extra}: {result.stderr}")
            if extra:
                report = json.loads(result.stdout)
                expect(report["message"] == line, f"{text!r}: {report}")


# Runs of an objective that writes to stdout at every call: (options, the
# call that throws or None, the JSON status)
CHATTY_RUNS = [
    ([], None, "converged"),
    (["--progress"], None, "converged"),
    (["--method", "model"], None, "converged"),
    ([], 40, "error"),
]


@check
def json_stdout_is_the_object_alone_whatever_the_objective_writes(tool):
    for options, fail_at, status in CHATTY_RUNS:
        name = f"{options} {fail_at}"
        result, log = faulty(tool, ["--json"] + options + [WORKED], fail_at=fail_at, how="throw", chatty=1)
        report = json.loads(result.stdout)
        expect(report["status"] == status, f"{name}: {report}")
        calls = finished_calls(log)
        chatter = result.stderr.decode()
        for source in ("printf", "cout", "write"):
            lines = [line for line in chatter.splitlines() if f"{source} chatter" in line]
            expect(len(lines) == calls and lines[-1].endswith(f"{source} chatter {calls}"),
                   f"{name}: {len(lines)} {source} lines for {calls} calls")
        expect(chatter.count("[unfinished") == calls, f"{name}: unfinished printf text lost")
        expect(("Iteration 1: F = " in chatter) == ("--progress" in options), f"{name}: progress lines")
    # Without --json the objective's stdout is its own, mixed into the transcript as always.
    result, _ = faulty(tool, [WORKED], chatty=1)
    expect(result.stdout.startswith(b"Starting Powell Optimization...\n") and b"\nwrite chatter 557\n" in result.stdout
           and b"F(min) = -3.10256\n" in result.stdout and result.stderr == b"", str(result))


# Bounds and steps that once made the basic method evaluate NaN coordinates
# or report a NaN point: (bounds, start, step)
BOXED_EXTREMES = [
    (["--lower=-10,-10", "--upper=10,inf"], ["0", "0"], "inf"),
    (["--lower=0,0"], ["0", "0"], "inf"),
    (["--lower=0,0"], ["0", "0"], "-inf"),
    (["--lower=0,0"], ["0", "0"], "nan"),
    (["--lower=-1.7e308,-1.7e308", "--upper=1.7e308,1.7e308"], ["0", "0"], "1e307"),
    (["--lower=-1.7e308,-1.7e308", "--upper=1.7e308,1.7e308"], ["1.7e308", "-1.7e308"], "1e308"),
    (["--upper=1e-300,inf"], ["0", "0"], "1e308"),
    (["--lower=-inf,-inf", "--upper=inf,inf"], ["0", "0"], "inf"),
    (["--lower=3,-2", "--upper=3,5"], ["3", "0"], "inf"),
]


@check
def boxed_runs_evaluate_no_nan_whatever_the_step(tool):
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        for method in ("basic", "model"):
            for bounds, start, step in BOXED_EXTREMES:
                name = f"{method} {bounds} {start} {step}"
                fresh(history)
                result, _ = tool.run(["--json", "--method", method, "--history", history] + bounds +
                                     [tool.library("quadratic")] + start + ["1e-6", "5", step])
                # Values that overflow to +inf at every point tried are no number: such a run fails.
                nothing = b"gave a number below +inf" in result.stderr
                expect(result.returncode == (1 if nothing else 0), f"{name}: {result}")
                box = {"lower": [-math.inf] * 2, "upper": [math.inf] * 2}
                for bound in bounds:
                    side, values = bound[2:].split("=")
                    box[side] = [float(value) for value in values.split(",")]
                def inside(point):
                    return all(not math.isnan(v) and box["lower"][i] <= v <= box["upper"][i]
                               for i, v in enumerate(point))
                points = [values_of(row)[3:] for row in history_rows(history)]
                outside = [point for point in points if not inside(point)]
                expect(not outside, f"{name}: evaluated {outside[:3]}")
                report = json.loads(result.stdout)
                expect(report.get("x_text") is None and inside(report["x"]), f"{name}: reported {report}")
                expect(report["x"] in points, f"{name}: the reported point was not evaluated")


def run_checks(checks):
    """Runs the checks named on the command line (all by default) against
    the tool; the exit status is 1 when any failed."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--ext", required=True)
    parser.add_argument("-k", dest="only", help="run only the checks whose name contains this")
    options = parser.parse_args()
    tool = Tool(options.tool, options.workdir, options.ext)
    passed = failed = 0
    for function in checks:
        if options.only and options.only not in function.__name__:
            continue
        try:
            function(tool)
            print("PASS", function.__name__)
            passed += 1
        except (AssertionError, subprocess.TimeoutExpired, ValueError, KeyError, IndexError) as failure:
            print("FAIL", function.__name__, "-", failure)
            failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(run_checks(CHECKS))
