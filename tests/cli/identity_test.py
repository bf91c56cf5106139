#!/usr/bin/env python3
"""Process-level checks that a history's recorded values serve only the
objective that made them, whether a library or a --command program, and
that --recheck-objective evaluates recorded points spread over the history
before it takes them for another build.

    identity_test.py --tool POWELL --workdir OBJECTIVES --ext .so [-k NAME]

POSIX only, like process_test.py, whose helpers it shares.
"""

import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

from process_test import WORKED, expect, history_rows, read_bytes, run_checks

HERE = os.path.dirname(os.path.abspath(__file__))
# The worked-case quadratic as a program (sh and awk), the same doubles as
# counting_quadratic's; POWELL_POINTS_LOG names a file that gets each point.
PROGRAM = os.path.join(HERE, "objectives", "faulty_program.sh")
PYTHON_PROGRAM = os.path.join(HERE, "objectives", "bowl_program.py")
# The same function at the start (0, 0) of WORKED, another one elsewhere.
AGREES_AT_THE_START = ("#!/bin/sh\nawk -v a=\"$1\" -v b=\"$2\" 'BEGIN { u = a - 1.0; v = b + 2.0; "
                       "printf \"%.17g\\n\", u * u + 10.0 * (v * v) + a * b + 1000.0 * a * a }'\n")
CHECKS = []


def check(function):
    CHECKS.append(function)
    return function


def run(tool, args, cwd, **env):
    """The tool with args then the worked case's numbers, in cwd; env adds
    variables (PATH too)."""
    environment = dict(os.environ)
    environment.update(env)
    return subprocess.run([tool.path] + args + WORKED, cwd=cwd, env=environment, timeout=120,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


def write_program(path, text):
    with open(path, "w") as stream:
        stream.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def record_of(history):
    try:
        return read_bytes(history + ".objective").decode().splitlines()
    except FileNotFoundError:
        return []


def recorded_points(history):
    """(x, f) of each row, in the file's order."""
    rows = []
    for row in history_rows(history):
        fields = row.split(",")
        rows.append(([float(fields[3]), float(fields[4])], fields[2]))
    return rows


def same_row(row, x0, x1, f):
    """Whether a history row has the point and value a message gives."""
    return row[0] == [float(x0), float(x1)] and float(row[1]) == float(f)


def resumes(tool, history, args, cwd, **env):
    """Resumes and continues history; the rows it had must all stay."""
    kept = read_bytes(history)
    result = run(tool, ["--resume", history, "--history", history] + args, cwd, **env)
    expect(read_bytes(history).startswith(kept), f"{args}: rows lost")
    return result


def refused_then_taken(tool, history, cases, cwd):
    """Each case (args, env, status, message): the status, the message on
    stderr, and a refusal leaves the record as it was."""
    for args, env, status, message in cases:
        before = record_of(history)
        result = resumes(tool, history, args, cwd, **env)
        expect(result.returncode == status and message.encode() in result.stderr,
               f"{args} {env}: expected {status} and {message!r}, got {result.returncode}: {result.stderr!r}")
        if status != 0:
            expect(record_of(history) == before, f"{args}: a refused run changed the record: {record_of(history)}")
            expect(result.stderr.count(b"\n") == 1, f"{args}: one line, not {result.stderr!r}")


@check
def a_changed_program_does_not_take_its_history(tool):
    """A program's history names its words and the content of the files
    they name: the program, found through PATH as the tool runs it, and a
    script given to an interpreter. Other words or another content are
    refused as another build of a library is, unless --recheck-objective
    finds the recorded values again; an edit that keeps the function passes
    that, one that keeps only the start's value does not."""
    with tempfile.TemporaryDirectory() as scratch:
        bin_folder = os.path.join(scratch, "bin")
        other_folder = os.path.join(scratch, "other")
        os.mkdir(bin_folder)
        os.mkdir(other_folder)
        sim = os.path.join(scratch, "sim")
        script = os.path.join(scratch, "sim.py")
        on_path = os.path.join(bin_folder, "sim")
        shutil.copy(PROGRAM, sim)
        shutil.copy(PROGRAM, on_path)
        shutil.copy(PYTHON_PROGRAM, script)
        path = {"PATH": bin_folder + os.pathsep + os.environ.get("PATH", "")}
        shadowed = {"PATH": other_folder + os.pathsep + path["PATH"]}
        comment = "\n# the same function, another file\n"

        def append(file, text):
            with open(file, "a") as stream:
                stream.write(text)

        runs = [
            # (the command, the file to edit, the variables, what the refusal names)
            ("./sim", sim, {}, "./sim has changed"),
            ("python3 sim.py", script, {}, "sim.py has changed"),
            ("sim", on_path, path, f"sim ({on_path}) has changed"),
        ]
        for command, edited, env, changed in runs:
            history = os.path.join(scratch, f"run-{len(command)}.csv")
            original = read_bytes(edited)
            first = run(tool, ["--history", history, "--command", command], scratch, **env)
            expect(first.returncode == 0, f"{command}: {first}")
            record = record_of(history)
            expect(len(record) == 1 and record[0].startswith("program ") and record[0].endswith(" " + command),
                   f"{command}: {record}")
            refused_then_taken(tool, history, [
                (["--command", command], env, 0, ""),
                (["--command", "python3 -c 'print(7)'"], env, 2, "made by another command"),
                (["--command", command + " --fast"], env, 2, "made by another command"),
            ], scratch)
            append(edited, comment)
            refused_then_taken(tool, history, [
                (["--command", command], env, 2, "the program that made its values has changed since: " + changed),
                (["--command", command], env, 2, "add --recheck-objective"),
                (["--recheck-objective", "--command", command], env, 0, ""),
                (["--command", command], env, 0, ""),  # that content is now one of the history's
            ], scratch)
            expect(len(record_of(history)) == 2, f"{command}: {record_of(history)}")
            with open(edited, "wb") as stream:
                stream.write(original)
        # Another file of the same name earlier in PATH is another program.
        write_program(os.path.join(other_folder, "sim"), AGREES_AT_THE_START)
        history = os.path.join(scratch, "run-3.csv")
        refused_then_taken(tool, history, [
            (["--command", "sim"], shadowed, 2, "has changed"),
            (["--recheck-objective", "--command", "sim"], shadowed, 2, "sim gives "),
            (["--command", "sim"], path, 0, ""),
        ], scratch)


@check
def libraries_and_programs_take_no_history_of_each_other(tool):
    """A library's history resumed by a program, and a program's by a
    library, is refused though both compute the same doubles: they are other
    objectives, and the record is left as it was. --recheck-objective takes
    it when the recorded values come again, and records the new one."""
    with tempfile.TemporaryDirectory() as scratch:
        library = os.path.join(tool.workdir, tool.library("counting_quadratic"))
        made_by_library = os.path.join(scratch, "library.csv")
        made_by_program = os.path.join(scratch, "program.csv")
        expect(run(tool, ["--history", made_by_library, library], scratch).returncode == 0, "library run")
        expect(run(tool, ["--history", made_by_program, "--command", PROGRAM], scratch).returncode == 0, "program run")
        refused_then_taken(tool, made_by_library, [
            (["--command", PROGRAM], {}, 2, f"its values were made by the library {library}, not by the command "
                                            f"`{PROGRAM}`"),
            (["--recheck-objective", "--command", PROGRAM], {}, 0, ""),
        ], scratch)
        record = record_of(made_by_library)
        expect(len(record) == 2 and record[0].startswith("sha256 ") and record[1].startswith("program "), str(record))
        refused_then_taken(tool, made_by_program, [
            ([library], {}, 2, f"its values were made by the command `{PROGRAM}`, not by {library}"),
            ([library], {}, 2, "add --recheck-objective"),
        ], scratch)
        record = record_of(made_by_program)
        expect(len(record) == 1 and record[0].startswith("program "), f"recorded as the library's: {record}")
        refused_then_taken(tool, made_by_program, [(["--recheck-objective", library], {}, 0, "")], scratch)
        record = record_of(made_by_program)
        expect(len(record) == 2 and record[1].startswith("sha256 "), str(record))


@check
def recheck_objective_evaluates_points_spread_over_the_history(tool):
    """--recheck-objective evaluates ten recorded points, all different, from
    the first to the last, for a library in the tool and for a program, with
    --jobs too; each must give its recorded value bit for bit. An objective
    that gives the first value and another one later is refused, naming the
    point and both values."""
    with tempfile.TemporaryDirectory() as scratch:
        library = os.path.join(tool.workdir, tool.library("counting_quadratic"))
        history = os.path.join(scratch, "run.csv")
        expect(run(tool, ["--history", history, library], scratch).returncode == 0, "library run")
        rows = recorded_points(history)
        rebuilt = os.path.join(scratch, "rebuilt" + tool.ext)
        with open(rebuilt, "wb") as stream:
            stream.write(read_bytes(library) + b"\0")  # another build, same code
        calls_file = os.path.join(scratch, "calls")
        result = resumes(tool, history, ["--recheck-objective", rebuilt], scratch, POWELL_CALLS_FILE=calls_file)
        expect(result.returncode == 0, str(result))
        calls = read_bytes(calls_file).split()
        expect(len(calls) == 2 and int(calls[1]) == 10, f"the recheck made {calls} calls, not ten")

        # A table library that gives the first recorded value, then 896.8.
        table = os.path.join(scratch, "table")
        first_bits = struct.unpack("<Q", struct.pack("<d", float(rows[0][1])))[0]
        with open(table, "w") as stream:
            stream.write(f"{first_bits:016x}\n" + f"{struct.unpack('<Q', struct.pack('<d', 896.8))[0]:016x}\n" * 20)
        value_table = os.path.join(tool.workdir, tool.library("value_table"))
        result = resumes(tool, history, ["--recheck-objective", value_table], scratch, POWELL_VALUE_TABLE=table)
        found = re.search(rb"gives 896\.8 at recorded point (\d+) of (\d+) \(x = (\S+) (\S+)\), "
                          rb"where the history has (\S+): it is another objective", result.stderr)
        expect(result.returncode == 2 and found, str(result))
        at = int(found[1]) - 1
        expect(int(found[2]) == len(rows) and same_row(rows[at], found[3], found[4], found[5]),
               f"{found.groups()} against row {rows[at] if at < len(rows) else None}")

        # A program, edited to another file of the same function: ten
        # points evaluated once each, the first and the last row's among them.
        made_by_program = os.path.join(scratch, "program.csv")
        sim = os.path.join(scratch, "sim")
        shutil.copy(PROGRAM, sim)
        expect(run(tool, ["--history", made_by_program, "--command", sim], scratch).returncode == 0, "program run")
        rows = recorded_points(made_by_program)
        with open(sim, "a") as stream:
            stream.write("\n# edited\n")
        for jobs in ([], ["--jobs", "3"]):
            log = os.path.join(scratch, f"points{len(jobs)}")
            result = resumes(tool, made_by_program, jobs + ["--recheck-objective", "--command", sim], scratch,
                             POWELL_POINTS_LOG=log)
            expect(result.returncode == 0, f"{jobs}: {result}")
            points = [[float(v) for v in line.split(",")] for line in read_bytes(log).decode().split()]
            # The serial run repeats the recorded one and calls nothing; with
            # workers, the run's own calls come after the recheck's.
            expect(len(points) == 10 if not jobs else len(points) >= 10, f"{jobs}: {len(points)} calls")
            points = points[:10]
            expect(len({tuple(p) for p in points}) == 10, f"{jobs}: {points}")
            expect(rows[0][0] in points and rows[-1][0] in points, f"{jobs}: first or last row not rechecked")
            with open(sim, "a") as stream:
                stream.write("# edited again\n")  # so that the next one rechecks too
        # One that gives the start's value only: refused at a later point.
        write_program(sim, AGREES_AT_THE_START)
        for jobs in ([], ["--jobs", "4"]):
            result = resumes(tool, made_by_program, jobs + ["--recheck-objective", "--command", sim], scratch)
            found = re.search(rb"gives (\S+) at recorded point (\d+) of \d+ \(x = (\S+) (\S+)\), where the history "
                              rb"has (\S+): it is another objective; start a new history", result.stderr)
            expect(result.returncode == 2 and found, f"{jobs}: {result}")
            at = int(found[2]) - 1
            expect(same_row(rows[at], found[3], found[4], found[5]) and found[1] != found[5],
                   f"{jobs}: {found.groups()} against row {rows[at]}")


@check
def a_history_without_a_record_is_taken_as_before(tool):
    """A history of an older version names no objective: any library or
    program resumes it, as it always did."""
    with tempfile.TemporaryDirectory() as scratch:
        library = os.path.join(tool.workdir, tool.library("counting_quadratic"))
        sphere = os.path.join(tool.workdir, tool.library("sphere"))
        for first in (["--command", PROGRAM], [library]):
            history = os.path.join(scratch, "old.csv")
            for side in (history, history + ".objective"):
                if os.path.exists(side):
                    os.remove(side)
            expect(run(tool, ["--history", history] + first, scratch).returncode == 0, f"{first}")
            os.remove(history + ".objective")
            # As an older version wrote it: no check column either (a file with
            # checks always has its record beside it, and is refused without).
            with open(history, "rb") as stream:
                lines = stream.read().split(b"\n")
            with open(history, "wb") as stream:
                stream.write(b"\n".join(line.rsplit(b",", 1)[0] if line else line for line in lines))
            for then in (["--command", "python3 " + PYTHON_PROGRAM], [sphere]):
                result = run(tool, ["--resume", history] + then, scratch)
                expect(result.returncode == 0 and result.stderr == b"", f"{first} then {then}: {result}")


if __name__ == "__main__":
    sys.exit(run_checks(CHECKS))
