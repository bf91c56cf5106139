#!/usr/bin/env python3
"""Process-level checks of objectives that run outside the tool: programs
given by --command and the workers of --jobs with a library. They compare
runs with the library run in the tool, and check failures, timeouts,
budgets, interrupts and --resume, and that nothing is left running.

    child_process_test.py --tool POWELL --workdir OBJECTIVES --ext .so [-k NAME]

POSIX only, like process_test.py, whose helpers it shares.
"""

import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

from process_test import WORKED, expect, faulty, finished_calls, fresh, history_rows, read_bytes, run_checks, runs_in

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "objectives", "faulty_program.sh")
PYTHON_PROGRAM = os.path.join(HERE, "objectives", "bowl_program.py")
CHECKS = []


def check(function):
    CHECKS.append(function)
    return function


def program(tool, options, numbers=WORKED, command=PROGRAM, popen=False, stdout=subprocess.PIPE, **settings):
    """Runs the tool on an objective program; settings become POWELL_*
    variables (fail_at=5: POWELL_FAIL_AT=5). Returns (result or Popen, the
    log of calls begun)."""
    env = dict(os.environ)
    handle, log = tempfile.mkstemp(prefix="calls-", dir=tool.workdir)
    os.close(handle)
    env["POWELL_CALLS_LOG"] = log
    for name, value in settings.items():
        env["POWELL_" + name.upper()] = str(value)
    args = [tool.path, "--command", command] + options + numbers
    streams = dict(stdout=stdout, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, cwd=tool.workdir, env=env)
    if popen:
        return subprocess.Popen(args, **streams), log
    return subprocess.run(args, timeout=120, **streams), log


def without_identity(report):
    """A JSON report without what differs between equal runs of a library
    and of a program: the time and the objective's name."""
    return {key: value for key, value in report.items() if key not in ("seconds", "library", "command")}


def running(pid):
    """Whether the process is alive: a zombie has ended (whoever reaps it)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def read_pids(path):
    with open(path) as text:
        return [int(word) for word in text.read().split()]


def workers_of(tool):
    """The processes still running as workers of this build of the tool."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as text:
                words = text.read().split(b"\0")
        except (FileNotFoundError, PermissionError, ProcessLookupError, NotADirectoryError):
            continue
        if len(words) > 1 and words[1] == b"--internal-worker" and os.path.realpath(words[0]) == os.path.realpath(
                tool.path.encode()) and running(int(entry)):
            found.append(int(entry))
    return found


def without_check(line):
    return line.rsplit(",", 1)[0]


def evaluations(rows):
    """The (f, x) of history rows, without the numbers a run gives them and their checks."""
    return [without_check(row).split(",", 2)[2] for row in rows]


def journal_evaluations(history):
    """The (f, x) of the records in a history's journal: the finished calls
    of a batch that a failure or an interrupt cut short, or a kill."""
    return [without_check(line) for line in lines_of(history + ".pending") if not line.startswith("after ")]


def finished_evaluations(history):
    """Every finished call a run kept: in its history, or in its journal."""
    return evaluations(history_rows(history)) + journal_evaluations(history)


def best_line(done):
    """The line naming the best of these (f, x)."""
    best = min(done, key=lambda text: float(text.split(",")[0])).split(",")
    return f"powell: best so far, after {len(done)} evaluations: f = {best[0]} at x = {' '.join(best[1:])}"


def failed_point(line):
    """The point an error line names, as a history writes it."""
    return line.split(" x = ")[1].split(" failed")[0].replace(" ", ",")


def error_lines(result):
    return [line for line in result.stderr.decode().splitlines() if line.startswith(("RUNTIME ERROR", "powell:"))]


# (options, numbers): runs that a program and a library must make alike.
SAME_RUNS = [
    (["--max-evals", "60"], WORKED),
    (["--method", "model"], WORKED),
    (["--max-evals", "60", "--jobs", "3"], ["-1.5", "-0.25", "0.000001", "100", "0.5"]),
    (["--method", "model", "--jobs", "3", "--lower=-1,-3", "--upper=3,0"], WORKED),
]


@check
def a_program_runs_as_the_library_does(tool):
    """The same points, values, history and result as the library in the
    tool (or in its workers, with --jobs), whether the program is sh and awk
    or Python; a negative x0 after --command needs no "--"."""
    with tempfile.TemporaryDirectory() as scratch:
        histories = [os.path.join(scratch, name) for name in ("library.csv", "program.csv")]
        for options, numbers in SAME_RUNS:
            library, _ = tool.run(["--json", "--history", histories[0]] + options +
                                  [tool.library("quadratic")] + numbers)
            ran, log = program(tool, ["--json", "--history", histories[1]] + options, numbers)
            expect(library.returncode == ran.returncode == 0, f"{options}: {library.stderr} {ran.stderr}")
            reports = [without_identity(json.loads(result.stdout)) for result in (library, ran)]
            expect(reports[0] == reports[1], f"{options}: {reports}")
            expect(read_bytes(histories[0]) == read_bytes(histories[1]), f"{options}: the histories differ")
            expect(finished_calls(log) == reports[1]["evaluations"], f"{options}: one program per evaluation")
        # The transcript names the command where it names the library.
        library, _ = tool.run(["--max-evals", "60", tool.library("quadratic")] + WORKED)
        ran, _ = program(tool, ["--max-evals", "60"])
        expect(ran.stdout.decode() == library.stdout.decode().replace(f"DLL: {tool.library('quadratic')} |",
                                                                      f"Command: {PROGRAM} |"), f"{ran.stdout}")
        # Python starts slowly here: a few evaluations show the protocol.
        options = ["--json", "--max-evals", "6"]
        library, _ = tool.run(options + [tool.library("quadratic")] + WORKED)
        ran, _ = program(tool, options, command=f"python3 '{PYTHON_PROGRAM}'")
        reports = [without_identity(json.loads(result.stdout)) for result in (library, ran)]
        expect(reports[0] == reports[1] and reports[1]["evaluations"] == 6, f"python: {reports}")


# (how the 5th call fails, what the error line says after the program's name)
PROGRAM_FAILURES = [
    ("exit", " exited with status 3; its stderr ends: diverged at call 5 | giving up"),
    ("junk", " printed 'value: unknown', not a number"),
    ("empty", " printed no number"),
    ("signal", " was killed by signal 11 (Segmentation fault, SIGSEGV)"),
]


@check
def a_failing_program_is_named_with_its_point(tool):
    """The error line names the point (as the program received it) and what
    went wrong, with the end of the program's stderr; the best point and
    every finished evaluation are kept. One at a time, the 5th call's point
    and the four before; with --jobs, points of the same run."""
    with tempfile.TemporaryDirectory() as scratch:
        reference = os.path.join(scratch, "reference.csv")
        history = os.path.join(scratch, "run.csv")
        for extra in ([], ["--jobs", "2"], ["--json"]):
            fresh(reference)
            program(tool, ["--history", reference, "--max-evals", "12"] + [e for e in extra if e != "--json"])
            recorded = history_rows(reference)
            points = {",".join(without_check(row).split(",")[3:]) for row in recorded}
            for how, what in PROGRAM_FAILURES:
                fresh(history)
                result, log = program(tool, ["--history", history] + extra, fail_at=5, fail_how=how)
                name = f"{how} {extra}"
                expect(result.returncode == 1, f"{name}: status {result.returncode} {result.stderr}")
                lines = error_lines(result)
                rows = history_rows(history)
                done = finished_evaluations(history)
                expect(lines[0].startswith("RUNTIME ERROR: evaluation at x = ") and
                       lines[0].endswith(f" failed: {PROGRAM}{what}"), f"{name}: {lines}")
                expect(failed_point(lines[0]) in points and lines[1] == best_line(done), f"{name}: {lines}")
                expect(set(done) <= set(evaluations(recorded)) and finished_calls(log) >= 5, name)
                # The history holds whole batches, a prefix of the whole run's.
                expect(rows == recorded[:len(rows)], f"{name}: {rows}")
                if "--jobs" not in extra:
                    expect(rows == recorded[:4] and failed_point(lines[0]) == without_check(recorded[4]).split(",", 3)[3],
                           f"{name}: {rows}")
                if "--json" in extra:
                    report = json.loads(result.stdout)
                    expect(report["status"] == "error" and report["evaluations"] == len(done) and
                           what in report["message"], f"{name}: {report}")
        missing, _ = program(tool, [], command="/nonexistent/simulation --fast")
        expect(error_lines(missing)[0] == "RUNTIME ERROR: evaluation at x = 0 0 failed: cannot run "
               "/nonexistent/simulation: No such file or directory", f"missing: {missing.stderr}")


@check
def eval_timeout_kills_a_hanging_evaluation(tool):
    """A program or a worker that overruns --eval-timeout is killed with
    what it started, and the run ends with the error and the best point."""
    with tempfile.TemporaryDirectory() as scratch:
        pids = os.path.join(scratch, "pids")
        began = time.monotonic()
        result, log = program(tool, ["--eval-timeout", "0.5"], fail_at=3, fail_how="hang", pids=pids)
        took = time.monotonic() - began
        lines = error_lines(result)
        expect(result.returncode == 1 and lines[0].endswith(
            f"failed: {PROGRAM} ran longer than --eval-timeout 0.5 s and was killed"), f"{lines}")
        expect(lines[1].startswith("powell: best so far, after 2 evaluations"), f"{lines}")
        expect(took < 5, f"--eval-timeout 0.5 took {took:.2f} s")
        expect(finished_calls(log) == 3, "calls")
        expect(not any(running(pid) for pid in read_pids(pids)), "the hanging program's processes are gone")
        began = time.monotonic()
        result, log = faulty(tool, ["--jobs", "2", "--eval-timeout", "0.5", WORKED], fail_at=3, how="hang")
        took = time.monotonic() - began
        lines = error_lines(result)
        expect(took < 5, f"workers: --eval-timeout 0.5 took {took:.2f} s")
        expect(result.returncode == 1 and lines[0].endswith(
            f"failed: {tool.library('faulty_bowl')} ran longer than --eval-timeout 0.5 s and was killed"), f"{lines}")
        # Each worker counts its own calls: one of them hangs in its 3rd.
        expect(finished_calls(log) >= 2 and not workers_of(tool), "the hanging worker is gone")


# (how faulty_bowl's k-th call ends its worker, what the error line says)
WORKER_FAILURES = [
    ("crash", "was killed by signal 11 (Segmentation fault, SIGSEGV)"),
    ("abort", "was killed by signal 6 (Aborted, SIGABRT)"),
    ("exit", "exited with status 3"),
    ("throw", "exited with status 1"),
]


@check
def a_failing_worker_ends_the_run_with_its_point_and_the_best(tool):
    """A worker that crashes, aborts, exits or lets an exception out is a
    failed evaluation: the run ends with the error naming the point and the
    best point so far, every value it received is in the history, and no
    worker is left."""
    with tempfile.TemporaryDirectory() as scratch:
        reference = os.path.join(scratch, "reference.csv")
        history = os.path.join(scratch, "run.csv")
        # The model method's run is short: its workers' 8th calls fail.
        for extra, k in (([], 30), (["--json"], 30), (["--method", "model"], 8)):
            fresh(reference)
            faulty(tool, ["--jobs", "2", "--history", reference] + extra + [WORKED])
            recorded = set(evaluations(history_rows(reference)))
            points = {row.split(",", 1)[1] for row in recorded}
            for how, what in WORKER_FAILURES:
                name = f"{how} {extra}"
                fresh(history)
                result, log = faulty(tool, ["--jobs", "2", "--history", history] + extra + [WORKED], fail_at=k,
                                     how=how)
                finished_calls(log)
                expect(result.returncode == 1, f"{name}: status {result.returncode} {result.stderr}")
                lines = error_lines(result)
                expect(lines[0].startswith("RUNTIME ERROR: evaluation at x = ") and lines[0].endswith(
                    f" failed: the worker evaluating {tool.library('faulty_bowl')} {what}"), f"{name}: {lines}")
                done = finished_evaluations(history)
                # A worker counts its own calls: its k-th comes after at least k - 1 values of the run.
                expect(len(done) >= k - 1 and set(done) <= recorded, f"{name}: {len(done)} finished")
                expect(failed_point(lines[0]) in points, f"{name}: {lines[0]} names no point of the run")
                expect(lines[1] == best_line(done), f"{name}: {lines}")
                if how == "throw":
                    expect(f"powell worker: the objective threw: objective failed at call {k}".encode() in result.stderr,
                           f"{name}: {result.stderr}")
                if "--json" in extra:
                    report = json.loads(result.stdout)
                    expect(report["status"] == "error" and report["evaluations"] == len(done), f"{name}: {report}")
                expect(not workers_of(tool), f"{name}: workers left running")


@check
def a_budget_ends_in_the_middle_of_a_batch(tool):
    """No more evaluations than --max-evals, whatever the batches: each one
    made is a row and the last is the budget's."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        for method in ("basic", "model"):
            for budget in ("7", "13"):
                options = ["--json", "--jobs", "3", "--method", method, "--max-evals", budget, "--history", history]
                for name, run in (("library", lambda: faulty(tool, options + [WORKED])),
                                  ("program", lambda: program(tool, options))):
                    fresh(history)
                    result, log = run()
                    report = json.loads(result.stdout)
                    calls = finished_calls(log)
                    expect(report["status"] == "evaluation_limit" and report["evaluations"] == int(budget),
                           f"{name} {method} {budget}: {report}")
                    expect(calls == int(budget) == len(history_rows(history)), f"{name} {method} {budget}: {calls}")


def interrupt(process, after, number=signal.SIGINT):
    time.sleep(after)
    sent = time.monotonic()
    process.send_signal(number)
    stdout, stderr = process.communicate(timeout=30)
    return stdout.decode(), stderr.decode(), time.monotonic() - sent


@check
def an_interrupt_during_a_batch_kills_it_and_reports_the_best_point(tool):
    """Ctrl-C while a program or a worker hangs in its 4th evaluation: it is
    killed at once with the rest of its batch, the run reports INTERRUPTED
    with the best point of those that finished, the history and its journal
    keep them, and nothing is left running."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        pids = os.path.join(scratch, "pids")
        for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            for kind in ("program", "workers"):
                name = f"{kind} {number.name}"
                fresh(history)
                if kind == "program":
                    process, log = program(tool, ["--jobs", "2", "--history", history], popen=True, fail_at=4,
                                           fail_how="hang", pids=pids)
                else:
                    process, log = faulty(tool, ["--jobs", "2", "--history", history, WORKED], fail_at=4, how="hang",
                                          popen=True)
                stdout, stderr, took = interrupt(process, 1.5, number)
                finished_calls(log)
                expect(process.returncode == status and "RESULT: INTERRUPTED" in stdout, f"{name}: {stdout} {stderr}")
                expect(took < 0.5, f"{name}: acted on after {took:.2f} s")
                # The hanging call's batch never finished: the run ended in it.
                done = finished_evaluations(history)
                shown = float(stdout.split("F(min) = ")[1].split()[0])
                expect(len(done) >= 3 and shown == float(f"{min(float(text.split(',')[0]) for text in done):.6g}"),
                       f"{name}: {shown}, {done}")
                expect(not workers_of(tool), f"{name}: workers left running")
                if kind == "program":
                    expect(not any(running(pid) for pid in read_pids(pids)), f"{name}: programs left running")


@check
def resume_continues_a_parallel_run(tool):
    """A run with --jobs that failed part way, resumed with the same command,
    ends as the run that was not stopped: the same object, and its rows as
    the history's last run, the recorded values taken rather than evaluated
    again."""
    with tempfile.TemporaryDirectory() as scratch:
        reference = os.path.join(scratch, "reference.csv")
        history = os.path.join(scratch, "run.csv")
        for method, k in (("basic", 100), ("model", 10)):
            options = ["--json", "--jobs", "2", "--method", method]
            fresh(reference, history)
            whole, _ = faulty(tool, options + ["--history", reference, WORKED])
            broken, _ = faulty(tool, options + ["--history", history, WORKED], fail_at=k)
            expect(broken.returncode == 1, f"{method}: {broken.stderr}")
            kept = len(finished_evaluations(history))
            resumed, log = faulty(tool, options + ["--resume", history, "--history", history, WORKED])
            reports = [without_identity(json.loads(result.stdout)) for result in (whole, resumed)]
            expect(reports[0] == reports[1], f"{method}: {reports}")
            expect(runs_in(history)[-1] == history_rows(reference), f"{method}: the resumed run's rows differ")
            expect(finished_calls(log) == reports[0]["evaluations"] - kept, f"{method}: calls")
        # The same with a program, stopped by its failure at the 12th call.
        options = ["--json", "--jobs", "2", "--method", "model"]
        fresh(reference, history)
        whole, _ = program(tool, options + ["--history", reference])
        program(tool, options + ["--history", history], fail_at=12)
        kept = len(finished_evaluations(history))
        resumed, log = program(tool, options + ["--resume", history, "--history", history])
        reports = [without_identity(json.loads(result.stdout)) for result in (whole, resumed)]
        expect(reports[0] == reports[1] and runs_in(history)[-1] == history_rows(reference), f"program: {reports}")
        expect(finished_calls(log) == reports[0]["evaluations"] - kept, "program: calls")


def lines_of(path):
    try:
        with open(path) as text:
            return text.read().splitlines()
    except FileNotFoundError:
        return []


@check
def a_killed_batch_keeps_its_finished_points_for_resume(tool):
    """SIGKILL while a program hangs in the 5th call and the other calls of
    its batch have come back: the history lacks that batch, but FILE.pending
    holds the finished ones, so the resumed run does not evaluate them again
    and ends as the run that was not killed. The journal is gone once a run
    ends by itself."""
    with tempfile.TemporaryDirectory() as scratch:
        reference = os.path.join(scratch, "reference.csv")
        history = os.path.join(scratch, "run.csv")
        journal = history + ".pending"
        pids = os.path.join(scratch, "pids")
        killed_points = os.path.join(scratch, "killed-points")
        resumed_points = os.path.join(scratch, "resumed-points")
        options = ["--json", "--jobs", "3"]
        whole, _ = program(tool, options + ["--history", reference])
        expect(not os.path.exists(reference + ".pending"), "a finished run left its journal")
        process, log = program(tool, options + ["--history", history], popen=True, fail_at=5, fail_how="hang",
                               pids=pids, points_log=killed_points)
        try:
            deadline = time.monotonic() + 30
            while len(lines_of(log)) < 5 or not lines_of(journal):
                expect(time.monotonic() < deadline and process.poll() is None, "the 5th call never hung")
                time.sleep(0.02)
            time.sleep(0.3)  # the batch's other calls take milliseconds
            process.send_signal(signal.SIGKILL)
            process.communicate(timeout=30)
        finally:
            for pid in read_pids(pids) if os.path.exists(pids) else []:
                if running(pid):
                    os.kill(pid, signal.SIGKILL)
        kept = history_rows(history)
        pending = [text.split(",", 1)[1] for text in journal_evaluations(history)]
        # Every call that came back is in the history or in the journal.
        expect(len(pending) >= 1 and len(kept) + len(pending) == len(lines_of(killed_points)),
               f"{len(kept)} rows, journal {pending}, {len(lines_of(killed_points))} calls")
        resumed, log = program(tool, options + ["--resume", history, "--history", history],
                               points_log=resumed_points)
        reports = [without_identity(json.loads(result.stdout)) for result in (whole, resumed)]
        expect(reports[0] == reports[1], f"{reports}")
        expect(runs_in(history)[-1] == history_rows(reference), "the resumed run's rows differ")
        called = lines_of(resumed_points)
        expect(finished_calls(log) == len(called) == reports[0]["evaluations"] - len(kept) - len(pending),
               f"{len(called)} calls")
        # A journaled point is called again only as often as the whole run
        # calls it beyond the killed run's records of it.
        every = evaluations(history_rows(reference))
        for point in pending:
            recorded = sum(row.split(",", 1)[1] == point for row in evaluations(kept)) + pending.count(point)
            made = sum(row.split(",", 1)[1] == point for row in every)
            expect(called.count(point) == made - recorded, f"{point} called again")
        expect(not os.path.exists(journal), "the resumed run left its journal")


def started(tool, kind, options, fail_at=None, how=None, pids=None, slow=False, **streams):
    """Starts the worked case without waiting: kind "library" in the tool,
    "workers" in two of them, "program" with the program, its k-th call
    failing how (the same words for both objectives: hang). slow: every
    call takes 30 ms. Returns (Popen, the log of calls)."""
    if kind == "program":
        settings = {"pids": pids} if pids else {}
        if fail_at is not None:
            settings.update(fail_at=fail_at, fail_how=how)
        if slow:
            settings["call_seconds"] = 0.03
        return program(tool, options, popen=True, **settings, **streams)
    jobs = ["--jobs", "2"] if kind == "workers" else []
    return faulty(tool, jobs + options + [WORKED], fail_at=fail_at, how=how, call_ms=30 if slow else None, popen=True,
                  **streams)


def wait_for(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        expect(time.monotonic() < deadline, f"{what} never came")
        time.sleep(0.01)


def leftovers(tool, pids):
    """The workers and the program's processes that still run."""
    return workers_of(tool) + [pid for pid in (read_pids(pids) if os.path.exists(pids) else []) if running(pid)]


def kill_leftovers(tool, pids):
    """So that a check that failed leaves nothing to the next one."""
    for pid in leftovers(tool, pids):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# (signal, the exit status that names it)
STOPPING_SIGNALS = [(signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)]


def fill(stream):
    """Writes to the non-blocking stream until its pipe is full; the count."""
    count = 0
    for size in (512, 1):
        try:
            while True:
                count += os.write(stream, b"#" * size)
        except BlockingIOError:
            pass
    return count


def writing_to_a_pipe(pid):
    try:
        with open(f"/proc/{pid}/wchan") as text:
            return "pipe_write" in text.read()
    except FileNotFoundError:
        return False


@check
def a_signal_while_standard_output_is_full_still_reports(tool):
    """powell ... | less, and Ctrl-C while less reads nothing: the signal
    finds the tool waiting to write a full pipe. The write waits on (it is
    no write error, and the tool does not end), and once the reader drains
    the pipe the run ends with its INTERRUPTED report and the signal's
    status, in the tool, with workers or with a program alike."""
    for kind in ("library", "workers", "program"):
        for number, status in STOPPING_SIGNALS:
            name = f"{kind} {number.name}"
            reader, writer = os.pipe()
            fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
            # Filled through a description of its own, the one that does not block.
            filler = os.open(f"/proc/self/fd/{writer}", os.O_WRONLY | os.O_NONBLOCK)
            process, log = started(tool, kind, [], slow=True, stdout=writer)
            os.close(writer)
            try:
                # Once calls are made the run watches for signals; its next
                # iteration line finds the pipe full.
                wait_for(lambda: lines_of(log), f"{name}: a call")
                filled = fill(filler)
                os.close(filler)
                wait_for(lambda: writing_to_a_pipe(process.pid), f"{name}: a blocked write")
                process.send_signal(number)
                time.sleep(0.3)
                expect(process.poll() is None, f"{name}: ended with status {process.returncode} while it could not write")
                output = b""
                while chunk := os.read(reader, 65536):
                    output += chunk
                stderr = process.communicate(timeout=30)[1].decode()
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                os.close(reader)
            finished_calls(log)
            shown = output[filled:].decode()
            expect(process.returncode == status and "RESULT: INTERRUPTED" in shown and "F(min) = " in shown,
                   f"{name}: status {process.returncode}: {shown} {stderr}")
            expect("could not write" not in stderr, f"{name}: {stderr}")
            expect(not workers_of(tool), f"{name}: workers left running")


def under_a_terminal(tool, kind, pids, log):
    """Starts a hanging run as a terminal's session (its stdin, stdout and
    stderr a pseudo-terminal, as script or an ssh session runs it); returns
    (Popen, the terminal's master end, whose closing hangs it up)."""
    master, slave = os.openpty()

    def take_the_terminal():
        import termios
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    streams = dict(stdin=slave, stdout=slave, stderr=slave, start_new_session=True, preexec_fn=take_the_terminal)
    if kind == "program":
        args = [tool.path, "--jobs", "2", "--command", PROGRAM] + WORKED
        env = dict(os.environ, POWELL_FAIL_AT="4", POWELL_FAIL_HOW="hang", POWELL_PIDS=pids, POWELL_CALLS_LOG=log)
    else:
        args = [tool.path, "--jobs", "2", tool.library("faulty_bowl")] + WORKED
        env = dict(os.environ, POWELL_FAIL_AT="4", POWELL_FAIL_HOW="hang")
    process = subprocess.Popen(args, cwd=tool.workdir, env=env, **streams)
    os.close(slave)
    return process, master


@check
def nothing_outlives_the_tool(tool):
    """While a worker or a program (with the child it waits for) hangs in
    its 4th call: SIGHUP stops the run as SIGTERM does, with its report, the
    status 129 and every process it started killed; a terminal that closes
    (SIGHUP from the system, and a terminal that can no longer be written)
    and SIGKILL of the tool, which runs no code of the tool's, leave nothing
    running either."""
    with tempfile.TemporaryDirectory() as scratch:
        pids = os.path.join(scratch, "pids")
        for kind in ("workers", "program"):
            for how in ("SIGHUP", "terminal closes", "SIGKILL"):
                name = f"{kind}, {how}"
                if os.path.exists(pids):
                    os.remove(pids)
                master = None
                log = None
                if how == "terminal closes":
                    process, master = under_a_terminal(tool, kind, pids, os.path.join(scratch, "calls"))
                else:
                    process, log = started(tool, kind, [], fail_at=4, how="hang", pids=pids)
                try:
                    time.sleep(1.5)  # its calls take milliseconds: the 4th hangs by now
                    expect(process.poll() is None and (kind == "program" or workers_of(tool)), f"{name}: no hang")
                    if master is not None:
                        os.close(master)
                        master = None
                    else:
                        process.send_signal(signal.SIGHUP if how == "SIGHUP" else signal.SIGKILL)
                    stdout = process.communicate(timeout=30)[0]
                    if how == "SIGHUP":
                        expect(process.returncode == 129 and b"RESULT: INTERRUPTED" in stdout,
                               f"{name}: status {process.returncode} {stdout}")
                    # After SIGKILL the tool's guard does the killing: give it a moment.
                    deadline = time.monotonic() + 5
                    while leftovers(tool, pids) and time.monotonic() < deadline:
                        time.sleep(0.02)
                    expect(not leftovers(tool, pids), f"{name}: {leftovers(tool, pids)} left running")
                finally:
                    if master is not None:
                        os.close(master)
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    kill_leftovers(tool, pids)
                    if log is not None:
                        finished_calls(log)


@check
def max_time_ends_a_run_while_an_evaluation_hangs(tool):
    """--max-time 1 while the 3rd call hangs, in a worker or a program, one
    at a time or two: the hanging call is killed with what it started, and
    the run ends at the limit with the time limit's status and the best
    point of the calls that finished, not with an objective's failure."""
    with tempfile.TemporaryDirectory() as scratch:
        pids = os.path.join(scratch, "pids")
        for kind, extra in (("workers", []), ("program", []), ("program", ["--jobs", "2"])):
            name = f"{kind} {extra}"
            began = time.monotonic()
            process, log = started(tool, kind, ["--json", "--max-time", "1"] + extra, fail_at=3, how="hang", pids=pids)
            try:
                stdout, stderr = process.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                kill_leftovers(tool, pids)  # workers hold its standard output
                stdout, stderr = process.communicate(timeout=30)
            took = time.monotonic() - began
            finished_calls(log)
            left = leftovers(tool, pids)
            kill_leftovers(tool, pids)
            expect(took < 6, f"{name}: --max-time 1 took {took:.2f} s")
            report = json.loads(stdout) if stdout else {}
            expect(process.returncode == 0 and report.get("status") == "time_limit" and report["evaluations"] >= 2,
                   f"{name}: status {process.returncode} {report} {stderr}")
            expect(not left, f"{name}: {left} left running")


@check
def a_program_has_ended_when_its_own_process_has(tool):
    """The 3rd call leaves a child that sleeps for good with the call's
    standard output open: the call has still ended when the program did,
    with its value; the run goes on as it does without that child, and the
    child is killed at once, however the calls run."""
    with tempfile.TemporaryDirectory() as scratch:
        pids = os.path.join(scratch, "pids")
        for extra in ([], ["--jobs", "2"], ["--eval-timeout", "5"]):
            reference, _ = program(tool, ["--json"] + extra)
            began = time.monotonic()
            process, log = program(tool, ["--json"] + extra, popen=True, fail_at=3, fail_how="leave", pids=pids)
            try:
                stdout, stderr = process.communicate(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                stdout, stderr = process.communicate()
            took = time.monotonic() - began
            finished_calls(log)
            left = leftovers(tool, pids)
            kill_leftovers(tool, pids)
            expect(process.returncode == 0 and took < 10, f"{extra}: status {process.returncode} after {took:.2f} s"
                   f" {stderr}")
            expect(without_identity(json.loads(stdout)) == without_identity(json.loads(reference.stdout)),
                   f"{extra}: {stdout}")
            expect(not left, f"{extra}: {left} left running")


if __name__ == "__main__":
    sys.exit(run_checks(CHECKS))
