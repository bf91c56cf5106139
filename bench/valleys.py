#!/usr/bin/python3
"""Narrow valleys off the axes: the model method against NLopt's NEWUOA.

    bench/valleys.py [--library PATH]

f(x) = y1² + c·y2², y the reflection of x in the line normal to (1, 2), so
the valley runs along neither axis; its minimum is 0 at the origin. For each
condition c, every start and every first step (0: the method's own choice,
NLopt's default for NEWUOA), both solvers run side by side to eps = 1e-8
(the model method's final radius, NEWUOA's absolute x tolerance) within
100,000 evaluations. A run counts as solved when F <= c·eps², what converging
to eps means on this function. Prints a Markdown table, a row per condition: solved
runs and median evaluations of each, and the median of the ratios of their
evaluations run by run. Without NLopt's module only the model method runs.

The model method runs through the Python package over libpowell (found as
the package finds it, or at --library); NEWUOA through Debian's python3-nlopt.
"""
import argparse
import os
import statistics
import sys
from pathlib import Path

EPS = 1e-8
BUDGET = 100_000
CONDITIONS = (1e4, 1e6, 1e8, 1e10)
STARTS = ((1e4, 1e4), (3.0, -7.0), (-200.0, 50.0))
STEPS = (0.0, 0.01, 1.0, 100.0)


def valley(condition):
    normal = (1.0, 2.0)
    normal_squared = normal[0] * normal[0] + normal[1] * normal[1]

    def f(x):
        along = normal[0] * x[0] + normal[1] * x[1]
        y1 = x[0] - 2.0 * normal[0] * along / normal_squared
        y2 = x[1] - 2.0 * normal[1] * along / normal_squared
        return float(y1 * y1 + condition * y2 * y2)

    return f


def counted(f):
    calls = [0]

    def wrapper(x, *_):
        calls[0] += 1
        return f(x)

    return wrapper, calls


def run_model(powell, f, x0, step):
    objective, calls = counted(f)
    result = powell.minimize(objective, list(x0), method="model", final_radius=EPS,
                             initial_radius=step if step > 0 else None,
                             max_iterations=1_000_000, max_evaluations=BUDGET)
    return result.fun, calls[0]


def run_newuoa(nlopt, f, x0, step):
    objective, calls = counted(f)
    opt = nlopt.opt(nlopt.LN_NEWUOA, 2)
    opt.set_min_objective(lambda x, grad: objective(x))
    opt.set_xtol_abs(EPS)
    opt.set_maxeval(BUDGET)
    if step > 0:
        opt.set_initial_step(step)
    try:
        opt.optimize(list(x0))
    except Exception:  # NLopt reports roundoff trouble as an exception; its best value stands
        pass
    return opt.last_optimum_value(), calls[0]


def import_powell(description):
    """The powell package over the libpowell that --library names, or that
    the package finds by itself."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--library", help="libpowell to load (default: as the package finds it)")
    args = parser.parse_args()
    if args.library:
        os.environ["POWELL_LIBRARY"] = args.library
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
    import powell
    return powell


def main():
    powell = import_powell(__doc__.splitlines()[0])
    try:
        import nlopt
    except ImportError:
        nlopt = None
        print("NEWUOA not run: NLopt's Python module is not installed (Debian: python3-nlopt)\n")

    print("| c | model solved | model median evaluations | NEWUOA solved | NEWUOA median evaluations"
          " | model ÷ NEWUOA (median of ratios) |")
    print("| ---: | ---: | ---: | ---: | ---: | ---: |")
    for condition in CONDITIONS:
        f = valley(condition)
        solved = condition * EPS * EPS
        model, newuoa = [], []
        for x0 in STARTS:
            for step in STEPS:
                model.append(run_model(powell, f, x0, step))
                if nlopt is not None:
                    newuoa.append(run_newuoa(nlopt, f, x0, step))
        print(f"| {condition:g} | {solved_and_median(model, solved)} | {solved_and_median(newuoa, solved)}"
              f" | {median_ratio(model, newuoa)} |")
    return 0


def solved_and_median(runs, solved):
    """The runs' cells of the table: how many solved, and their median evaluations."""
    if not runs:
        return "– | –"
    return f"{sum(value <= solved for value, _ in runs)} of {len(runs)} | {statistics.median(e for _, e in runs):g}"


def median_ratio(model, peer):
    if not peer:
        return "–"
    return f"{statistics.median(m[1] / p[1] for m, p in zip(model, peer)):.2f}"


if __name__ == "__main__":
    sys.exit(main())
