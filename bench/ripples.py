#!/usr/bin/python3
"""Rippled values from far starts: every solver side by side.

    bench/ripples.py [--library PATH]

f(x) = r(x) (1 + 1e-3 t(x)), r Rosenbrock's function and t a triangle wave
in |x|_1 of period 1/32 with values in [-1, 1], as tests/cli/objectives/
rippled_rosenbrock.c computes it: relative noise that is continuous but
makes a local minimum of every ripple where the valley falls less steeply
than the noise. From x0 = (-1.2, 1), 10·x0 and 100·x0, each solver runs to
an x tolerance of 1e-6 within 100,000 evaluations: powell basic with the
README's settings (step 0.1), powell model without a step, SciPy's Powell,
and NLopt's PRAXIS, NEWUOA and BOBYQA with first steps of 0.1 max(1, |x0_i|),
as in bench/profiles.py. Prints a Markdown table of the final values and
evaluations; the minimum is 0 at (1, 1). Solvers whose module is missing
are left out.
"""
import sys

from profiles import optional
from valleys import counted, import_powell

TOLERANCE = 1e-6
BUDGET = 100_000
STARTS = ((-1.2, 1.0), (-12.0, 10.0), (-120.0, 100.0))
NLOPT_SEED = 1  # PRAXIS takes random steps; a fixed seed repeats runs


def ripple(x):
    phase = 32.0 * sum(abs(v) for v in x)
    whole = float(int(phase)) if phase < 2.0 ** 52 else phase  # doubles from 2^52 up are whole
    fraction = phase - whole
    distance = 0.5 - fraction if fraction < 0.5 else fraction - 0.5
    return 4.0 * distance - 1.0


def rippled_rosenbrock(x):
    x = [float(v) for v in x]
    valley = x[1] - x[0] * x[0]
    offset = 1.0 - x[0]
    return (100.0 * valley * valley + offset * offset) * (1.0 + 1e-3 * ripple(x))


def powell_runner(powell, method):
    def run(x0):
        objective, calls = counted(rippled_rosenbrock)
        if method == "basic":
            result = powell.minimize(objective, list(x0), method="basic", tolerance=TOLERANCE, line_step=0.1,
                                     max_iterations=1_000_000, max_evaluations=BUDGET)
        else:
            result = powell.minimize(objective, list(x0), method="model", final_radius=TOLERANCE,
                                     max_iterations=1_000_000, max_evaluations=BUDGET)
        return result.fun, calls[0]
    return run


def scipy_runner(scipy_optimize, numpy):
    def run(x0):
        objective, calls = counted(rippled_rosenbrock)
        result = scipy_optimize.minimize(objective, numpy.array(x0), method="Powell",
                                         options={"xtol": TOLERANCE, "ftol": 1e-10, "maxfev": BUDGET})
        return float(result.fun), calls[0]
    return run


def nlopt_runner(nlopt, numpy, algorithm):
    def run(x0):
        objective, calls = counted(rippled_rosenbrock)
        opt = nlopt.opt(algorithm, len(x0))
        opt.set_min_objective(lambda x, gradient: objective(x))
        opt.set_xtol_abs(TOLERANCE)
        opt.set_maxeval(BUDGET)
        opt.set_initial_step(0.1 * numpy.maximum(1.0, numpy.abs(numpy.array(x0))))
        nlopt.srand(NLOPT_SEED)
        try:
            opt.optimize(numpy.array(x0))
        except Exception:  # NLopt reports roundoff trouble as an exception; its best value stands
            pass
        return opt.last_optimum_value(), calls[0]
    return run


def main():
    powell = import_powell(__doc__.splitlines()[0])
    solvers = [("powell basic", powell_runner(powell, "basic")), ("powell model", powell_runner(powell, "model"))]
    numpy = optional("numpy")
    scipy_optimize = optional("scipy.optimize") if numpy is not None else None
    nlopt = optional("nlopt") if numpy is not None else None
    if scipy_optimize is not None:
        solvers.append(("SciPy Powell", scipy_runner(scipy_optimize, numpy)))
    if nlopt is not None:
        for label, algorithm in [("NLopt PRAXIS", nlopt.LN_PRAXIS), ("NLopt NEWUOA", nlopt.LN_NEWUOA),
                                 ("NLopt BOBYQA", nlopt.LN_BOBYQA)]:
            solvers.append((label, nlopt_runner(nlopt, numpy, algorithm)))

    print("| start | " + " | ".join(f"{name}: F (evaluations)" for name, _ in solvers) + " |")
    print("| --- |" + " ---: |" * len(solvers))
    for x0 in STARTS:
        cells = []
        for _, run in solvers:
            value, evaluations = run(x0)
            cells.append(f"{value:.3g} ({evaluations})")
        print(f"| ({x0[0]:g}, {x0[1]:g}) | " + " | ".join(cells) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
