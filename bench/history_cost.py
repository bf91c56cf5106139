#!/usr/bin/env python3
"""The cost of --history per evaluation on a cheap objective: the tool's
own minimisation time (--json "seconds") with and without --history, runs
alternated so that changes of load fall on both alike.

    history_cost.py TOOL [TOOL ...] --objectives DIR [--rounds N]

Prints, for each tool and problem, the median time per evaluation without
and with the history, and their difference.
"""

import argparse
import json
import os
import statistics
import subprocess
import tempfile

PROBLEMS = {
    "sphere, n = 30": ["sphere"] + ["3"] * 30 + ["1e-12", "200", "0.1"],
    "quadratic, n = 2": ["quadratic", "0", "0", "1e-12", "100", "0.1"],
}


def seconds_per_evaluation(tool, args, objectives):
    result = subprocess.run([tool, "--json"] + args, cwd=objectives, capture_output=True, check=True)
    report = json.loads(result.stdout)
    return report["seconds"] / report["evaluations"], report["evaluations"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tools", nargs="+")
    parser.add_argument("--objectives", required=True)
    parser.add_argument("--ext", default=".so")
    parser.add_argument("--rounds", type=int, default=41)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        history = os.path.join(scratch, "history.csv")
        for name, problem in PROBLEMS.items():
            args = [problem[0] + options.ext] + problem[1:]
            times = {(tool, kept): [] for tool in options.tools for kept in (False, True)}
            for _ in range(options.rounds):
                for tool in options.tools:
                    for kept in (False, True):
                        extra = ["--history", history] if kept else []
                        per_call, evaluations = seconds_per_evaluation(os.path.abspath(tool), extra + args,
                                                                       options.objectives)
                        times[(tool, kept)].append(per_call)
            for tool in options.tools:
                without = statistics.median(times[(tool, False)]) * 1e9
                with_history = statistics.median(times[(tool, True)]) * 1e9
                print(f"{name} ({evaluations} evaluations), {tool}: {without:.0f} ns without, "
                      f"{with_history:.0f} ns with --history, {with_history - without:.0f} ns per row")


if __name__ == "__main__":
    main()
