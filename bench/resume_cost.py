#!/usr/bin/env python3
"""The cost of --resume on a long history whose points repeat: a run of a
cheap objective with eps -1 and a step of 0 (it never converges, and asks
the start point again and again: the case of a run that repeats a point)
writes N rows;
the rows are then put in reverse order after a row of another point, so
that no call of the resumed run is the next row and every one is looked up
by its point. Each tool resumes
that file (every call answered from it) and makes the same run afresh,
writing its history as the run that made the file did; the
wall-clock times are medians over the rounds, alternated.

    resume_cost.py TOOL [TOOL ...] --objectives DIR [--rows 400000,800000,2000000] [--rounds 3]

A history in the older format (no check column) is written, which every
tool reads.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

ARGS = ["quadratic{ext}", "0", "0", "-1", "1000000000", "0"]


def wall(command, cwd):
    began = time.monotonic()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.monotonic() - began


def reversed_history(source, target):
    """The rows of source in reverse order after a row of a point the run
    never asks, numbered afresh, without checks: no call of a resumed run
    is the next row, so each is looked up by its point."""
    with open(source) as text:
        lines = text.read().splitlines()
    header, rows = lines[0], lines[1:]
    checked = header.endswith(",check")
    if checked:
        header = header.rsplit(",", 1)[0]
        rows = [row.rsplit(",", 1)[0] for row in rows]
    with open(target, "w") as out:
        out.write(header + "\n")
        out.write("1,0,1,9,9\n")
        for number, row in enumerate(reversed(rows), 2):
            out.write(f"{number},{row.split(',', 1)[1]}\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tools", nargs="+")
    parser.add_argument("--objectives", required=True)
    parser.add_argument("--ext", default=".so")
    parser.add_argument("--rows", default="400000,800000,2000000")
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    args = [arg.format(ext=options.ext) for arg in ARGS]
    tools = [os.path.abspath(tool) for tool in options.tools]
    with tempfile.TemporaryDirectory() as scratch:
        for rows in [int(text) for text in options.rows.split(",")]:
            made = os.path.join(scratch, "made.csv")
            history = os.path.join(scratch, "reversed.csv")
            budget = ["--max-evals", str(rows)]
            subprocess.run([tools[-1], "--history", made] + budget + args, cwd=options.objectives, check=True,
                           stdout=subprocess.DEVNULL)
            reversed_history(made, history)
            os.remove(made)
            times = {(tool, kind): [] for tool in tools for kind in ("fresh", "resume")}
            for _ in range(options.rounds):
                for tool in tools:
                    again = os.path.join(scratch, "again.csv")
                    if os.path.exists(again):
                        os.remove(again)
                    times[(tool, "fresh")].append(wall([tool, "--history", again] + budget + args,
                                                       options.objectives))
                    times[(tool, "resume")].append(wall([tool, "--resume", history] + budget + args,
                                                        options.objectives))
            for tool in tools:
                fresh = statistics.median(times[(tool, "fresh")])
                resumed = statistics.median(times[(tool, "resume")])
                print(f"{rows} rows, {tool}: fresh {fresh:.2f} s, resume {resumed:.2f} s "
                      f"({rows / resumed:,.0f} evaluations/s), resume/fresh {resumed / fresh:.2f}")


if __name__ == "__main__":
    main()
