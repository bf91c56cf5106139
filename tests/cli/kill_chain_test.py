#!/usr/bin/env python3
"""Chains of runs in child processes (--jobs workers, --command programs)
killed at random moments by SIGKILL, SIGTERM or SIGHUP, each resuming the
last with the same command line: no run takes a recorded row away, none
leaves a process behind, and the last resume ends with the uninterrupted
run's transcript and leaves its history byte for byte.

POWELL_KILL_ROUNDS sets the kills per chain (default 8), POWELL_KILL_SEED
the seed."""

import os
import random
import signal
import sys
import tempfile
import time

from child_process_test import program, running, workers_of
from process_test import (WORKED, complete_rows_text, expect, faulty, finished_calls, fresh, history_rows,
                          read_bytes, run_checks, runs_in)

CHECKS = []


def check(function):
    CHECKS.append(function)
    return function


# (name, how to start the run: options -> (Popen or result, log)); each
# objective sleeps a few milliseconds a call, so that kills land in batches.
def library_run(tool, jobs):
    return lambda options, popen: faulty(tool, ["--jobs", str(jobs)] + options + [WORKED], call_ms=3, popen=popen)


def program_run(tool, jobs):
    return lambda options, popen: program(tool, ["--jobs", str(jobs)] + options, popen=popen)


def chains(tool):
    return [
        ("workers", library_run(tool, 4), ["--method", "basic"]),
        ("workers, model", library_run(tool, 4), ["--method", "model"]),
        ("programs", program_run(tool, 4), ["--method", "basic", "--max-evals", "240"]),
        ("one program at a time", program_run(tool, 1), ["--method", "model"]),
    ]


KILLS = [signal.SIGKILL, signal.SIGTERM, signal.SIGHUP]
# Ctrl-C takes the path of SIGTERM; the table of a hanging call has it too.
STOPS = KILLS + [signal.SIGINT]


def children_left(tool, pids_before):
    return [pid for pid in workers_of(tool) if pid not in pids_before]


@check
def kill_chains_lose_nothing_and_end_as_the_uninterrupted_run(tool):
    rng = random.Random(int(os.environ.get("POWELL_KILL_SEED", "40")))
    rounds = int(os.environ.get("POWELL_KILL_ROUNDS", "8"))
    with tempfile.TemporaryDirectory() as scratch:
        for name, start, options in chains(tool):
            for number in KILLS:
                chain = f"{name}, {number.name}"
                reference = os.path.join(scratch, "reference.csv")
                history = os.path.join(scratch, "run.csv")
                fresh(reference, history)
                whole, log = start(options + ["--history", reference], False)
                finished_calls(log)
                expect(whole.returncode == 0, f"{chain}: the whole run {whole.stderr}")
                # How long a run takes: the kills land anywhere in it.
                began = time.monotonic()
                start(options + ["--history", os.path.join(scratch, "timing.csv")], False)
                fresh(os.path.join(scratch, "timing.csv"))
                took = time.monotonic() - began
                for round_number in range(rounds):
                    before = complete_rows_text(history)
                    resume = ["--resume", history] if before else []
                    process, log = start(options + resume + ["--history", history], True)
                    time.sleep(rng.uniform(0.05, max(0.1, took)))
                    process.send_signal(number)
                    process.communicate(timeout=30)
                    finished_calls(log)
                    after = read_bytes(history) if os.path.exists(history) else b""
                    where = f"{chain}, round {round_number}"
                    expect(after.startswith(before), f"{where}: a recorded row was taken away")
                    runs = runs_in(history) if after else []
                    expect(len(runs) <= 1, f"{where}: {len(runs)} runs in the file")
                    deadline = time.monotonic() + 5
                    while children_left(tool, []) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    expect(not children_left(tool, []), f"{where}: workers left running")
                final, log = start(options + ["--resume", history, "--history", history], False)
                finished_calls(log)
                expect(final.returncode == 0 and final.stdout == whole.stdout, f"{chain}: the last resume {final}")
                expect(read_bytes(history) == read_bytes(reference), f"{chain}: the history is not the whole run's")
                expect(not os.path.exists(history + ".pending"), f"{chain}: the journal stayed")


def lines_of(path):
    return read_bytes(path).decode().splitlines() if os.path.exists(path) else []


@check
def a_signal_while_one_point_of_a_batch_hangs_leaves_the_whole_runs_history(tool):
    """One call of a batch hangs while the rest come back, then SIGKILL,
    SIGTERM, SIGHUP or SIGINT: the history holds whole batches only (a prefix of the
    uninterrupted run's), the journal the rest of that batch, and one resume
    leaves the uninterrupted run's history byte for byte, calling the
    objective only for what no file held. A hanging first call of a batch
    and a later one alike."""
    with tempfile.TemporaryDirectory() as scratch:
        reference = os.path.join(scratch, "reference.csv")
        history = os.path.join(scratch, "run.csv")
        pids = os.path.join(scratch, "pids")
        kinds = [
            ("workers", lambda extra, **hang: faulty(tool, ["--jobs", "4"] + extra + [WORKED], **hang)),
            ("programs", lambda extra, **hang: program(tool, ["--jobs", "4"] + extra,
                                                       **{("fail_how" if key == "how" else key): value
                                                          for key, value in hang.items()})),
        ]
        for kind, start in kinds:
            fresh(reference)
            whole, log = start(["--history", reference])
            total = finished_calls(log)
            for number in STOPS:
                for k in (9, 31):
                    name = f"{kind}, {number.name}, call {k} hangs"
                    fresh(history)
                    process, log = start(["--history", history], fail_at=k, how="hang", popen=True)
                    deadline = time.monotonic() + 20
                    while len(lines_of(log)) < k + 2 and process.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.01)
                    time.sleep(0.3)  # the batch's other calls take milliseconds
                    process.send_signal(number)
                    process.communicate(timeout=30)
                    finished_calls(log)
                    rows = history_rows(history)
                    expect(rows == history_rows(reference)[:len(rows)], f"{name}: the history is not a prefix")
                    journal = [line for line in lines_of(history + ".pending") if not line.startswith("after ")]
                    resumed, log = start(["--resume", history, "--history", history])
                    calls = finished_calls(log)
                    expect(resumed.returncode == 0 and resumed.stdout == whole.stdout, f"{name}: {resumed}")
                    expect(read_bytes(history) == read_bytes(reference), f"{name}: the history is not the whole run's")
                    expect(calls <= total - len(rows) - len(journal) + 1 and journal, f"{name}: {calls} calls, "
                           f"{len(rows)} rows and {len(journal)} journal records of {total}")
                    expect(not os.path.exists(history + ".pending"), f"{name}: the journal stayed")
                    deadline = time.monotonic() + 5
                    while children_left(tool, []) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    expect(not children_left(tool, []), f"{name}: workers left running")


@check
def a_resume_that_parts_from_the_killed_run_ends_that_run_with_its_journal(tool):
    """SIGKILL while one call of a batch hangs, then a resume with another
    method: the journal's records become the killed run's last rows, before
    the new run's, and no journal is left to land in a later run. A resume
    in the tool (no --jobs) leaves no journal whose records it wrote."""
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "run.csv")
        model = os.path.join(scratch, "model.csv")
        program(tool, ["--jobs", "4", "--method", "model", "--history", model])
        for resume_options in (["--jobs", "4", "--method", "model"], ["--method", "basic"]):
            name = " ".join(resume_options)
            fresh(history)
            process, log = program(tool, ["--jobs", "4", "--history", history], popen=True, fail_at=61,
                                   fail_how="hang")
            deadline = time.monotonic() + 20
            while len(lines_of(log)) < 63 and process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.01)
            time.sleep(0.3)
            process.send_signal(signal.SIGKILL)
            process.communicate(timeout=30)
            finished_calls(log)
            kept = history_rows(history)
            journal = [line.rsplit(",", 1)[0] for line in lines_of(history + ".pending") if not line.startswith("after ")]
            expect(journal, f"{name}: no journal to test with")
            resumed, log = program(tool, resume_options + ["--resume", history, "--history", history])
            finished_calls(log)
            expect(resumed.returncode == 0, f"{name}: {resumed}")
            expect(not os.path.exists(history + ".pending"), f"{name}: the journal stayed")
            runs = runs_in(history)
            if "model" in resume_options:
                killed_run = runs[0]
                expect(len(runs) == 2 and killed_run[:len(kept)] == kept, f"{name}: {len(runs)} runs")
                ends = [row.rsplit(",", 1)[0].split(",", 2)[2] for row in killed_run[len(kept):]]
                expect(sorted(ends) == sorted(text for text in journal), f"{name}: the killed run ends with {ends}")
                expect(runs[1] == history_rows(model), f"{name}: the new run's rows differ")
            # A later run without --resume adds a run of its own and nothing else.
            before = history_rows(history)
            again, log = program(tool, ["--jobs", "4", "--history", history])
            finished_calls(log)
            after = history_rows(history)
            expect(after[:len(before)] == before and after[len(before)].startswith("1,"), f"{name}: rows after")


if __name__ == "__main__":
    sys.exit(run_checks(CHECKS))
