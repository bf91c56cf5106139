#!/usr/bin/python3
"""Minimises an objective library's targetFunction with SciPy's Powell method,
for the side-by-side comparison with powell. Same arguments as powell:

    scipy_powell.py LIB x0 [x1 ...] eps maxIter step

eps is passed as SciPy's xtol (line-search tolerance) and ftol; maxIter and
step are not used (SciPy's Powell has neither an iteration limit that we want
to bind nor a first step). With POWELL_BENCH_NO_RUN set it loads SciPy and
the library and stops, for measuring start-up. Prints the final F and the
evaluations that SciPy counted, and with POWELL_BENCH_REPEAT=R also
"seconds S", the median time of R more runs of the minimisation alone."""
import ctypes
import os
import statistics
import sys
import time

import numpy as np
from scipy.optimize import minimize

# Far above what any compared case needs, so the cap never decides a run.
MAX_EVALUATIONS = 10_000_000


def median_seconds(count, minimise):
    """The median wall time of count calls of minimise, each timed alone."""
    seconds = []
    for _ in range(count):
        begin = time.perf_counter()
        minimise()
        seconds.append(time.perf_counter() - begin)
    return statistics.median(seconds)


def main(argv):
    if len(argv) < 6:
        sys.stderr.write("usage: scipy_powell.py LIB x0 [x1 ...] eps maxIter step\n")
        return 2
    library = ctypes.CDLL(os.path.abspath(argv[1]))
    target = library.targetFunction
    target.restype = ctypes.c_double
    target.argtypes = (ctypes.POINTER(ctypes.c_double), ctypes.c_int32)
    start = np.array([float(v) for v in argv[2:-3]], dtype=np.float64)
    eps = float(argv[-3])
    if os.environ.get("POWELL_BENCH_NO_RUN"):
        return 0
    n = len(start)
    as_doubles = ctypes.POINTER(ctypes.c_double)

    def objective(x):
        x = np.ascontiguousarray(x, dtype=np.float64)
        return target(x.ctypes.data_as(as_doubles), n)

    def minimise():
        return minimize(objective, start, method="Powell",
                        options={"xtol": eps, "ftol": eps, "maxfev": MAX_EVALUATIONS, "maxiter": MAX_EVALUATIONS})

    result = minimise()
    print(f"result {result.status}\nF {float(result.fun)!r}\nevaluations {result.nfev}")
    repeats = int(os.environ.get("POWELL_BENCH_REPEAT", "0"))
    if repeats > 0:
        print(f"seconds {median_seconds(repeats, minimise)!r}")
    return 0 if result.success else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
