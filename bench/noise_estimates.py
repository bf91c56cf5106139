#!/usr/bin/env python3
"""How well --estimate-noise reads noise of known level.

    bench/noise_estimates.py [--build BUILD] [--set mgh|midsize]

Runs the model method on every problem of the set (standard starts, eps
1e-8, 500(n+1) evaluations) with the estimate on, for relative noise
EPS = 1e-3, 1e-5 and 1e-7 of both kinds that bench/profiles.py offers
(--noise-kind: Moré and Wild's deterministic phi(x), and random phi drawn at
each call) and for the smooth problems, and prints for each: how many runs
gave an estimate, and the estimate over the true level, EPS times the
standard deviation of phi (1/√3 for the random kind, about 0.67 for the
deterministic one), as a median and as the
share within a factor 2 and 10. A smooth problem's true level is its
rounding: there the median relative estimate is shown instead.
"""
import argparse
import ctypes
import math
import os
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import profiles  # noqa: E402  the harness: mgh.so and its problems


def load_powell(build):
    """The package's view of libpowell's C API, on this build's library."""
    os.environ["POWELL_LIBRARY"] = str(build / "libpowell.so")
    sys.path.insert(0, str(profiles.ROOT / "python"))
    from powell import _capi
    return _capi


def estimate(capi, mgh, problem, budget):
    """The model method's run with the estimate on: (noise, f at the result, x)."""
    options = capi.default_options()
    options.method = capi.METHODS["model"]
    options.eps, options.max_iter, options.step = profiles.POWELL_EPS, profiles.POWELL_MAX_ITER, 0.0
    options.max_evaluations = budget
    noise = capi.Noise()
    options.noise = ctypes.pointer(noise)
    x = (ctypes.c_double * problem["n"])(*problem["x0"])
    outcome = capi.Result()
    objective = ctypes.cast(mgh.objective_address, capi.OBJECTIVE)
    capi.library.powell_minimize_with_sized(objective, None, x, problem["n"], ctypes.byref(options),
                                            ctypes.byref(outcome))
    return noise, outcome.f, list(x)


# The standard deviation of Moré and Wild's phi(x), measured over 200,000
# points drawn uniformly from [-5, 5]^4: its ripples, 1/100 apart, make it
# noise at any spacing well above that.
DETERMINISTIC_SPREAD = 0.67


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=profiles.ROOT / "build" / "dev", help="the build folder")
    parser.add_argument("--set", choices=("mgh", "midsize"), default="mgh")
    args = parser.parse_args()
    build = args.build.resolve()
    mgh = profiles.Mgh(build / "tests" / "objectives" / "mgh.so")
    capi = load_powell(build)
    if args.set == "midsize":
        mgh.choose_set(1)
    problems = [p for p in mgh.problems() if not p["holdout"]]
    print(f"{len(problems)} problems ({args.set}, main set), the model method from the standard starts\n")
    print("| noise | EPS | estimated | median estimate ÷ true level | within 2× | within 10× |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    for kind in profiles.NOISE_KINDS:
        for level in (1e-3, 1e-5, 1e-7):
            mgh.set_noise(level, kind)
            ratios, estimated = [], 0
            for problem in problems:
                mgh.select(problem["index"])
                noise, f, x = estimate(capi, mgh, problem, 500 * (problem["n"] + 1))
                if noise.verdict != 1 or not math.isfinite(noise.relative):
                    continue
                estimated += 1
                spread = 1.0 / math.sqrt(3.0) if kind == "random" else DETERMINISTIC_SPREAD
                ratios.append(noise.relative / (level * spread))
            within = lambda factor: sum(1 for r in ratios if 1 / factor <= r <= factor)  # noqa: E731
            median = statistics.median(ratios) if ratios else math.nan
            print(f"| {kind} | {level:g} | {estimated} of {len(problems)} | {median:.3g} | {within(2)} | {within(10)} |")
    mgh.set_noise(0.0)
    relative = []
    for problem in problems:
        mgh.select(problem["index"])
        noise, f, x = estimate(capi, mgh, problem, 500 * (problem["n"] + 1))
        if noise.verdict == 1 and math.isfinite(noise.relative):
            relative.append(noise.relative)
    print(f"\nSmooth: {len(relative)} of {len(problems)} estimated (the others end where f is 0, where a relative "
          f"level means nothing); median relative estimate {statistics.median(relative):.2g}, largest "
          f"{max(relative):.2g}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
