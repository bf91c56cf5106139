#!/usr/bin/env python3
"""Writes a history in the format of `powell --history`, from a run mimicked here.

    synthetic_history.py OBJECTIVE x0 [x1 ...] [--eps E] [--max-iter N] [--step S] [-o FILE]
                         [--check] [--failed E1,E2,...]

OBJECTIVE is quadratic, rosenbrock or sphere (the formulas of examples/). The
run is a plain conjugate-direction search with golden-section line searches,
close to the tool's in shape (the same kind of path and iteration boundaries)
but not in its digits; it exists so that powell-plot can be tried and tested
without the tool's --history option. --check writes the newer format, each
row ending with the CRC-32 of the row before it; --failed writes the f of
those evaluations as "failed" (the run goes on with their values).
"""
import argparse
import math
import sys
import zlib

GOLDEN = (1 + math.sqrt(5)) / 2


def quadratic(x):
    u, v = x[0] - 1.0, x[1] + 2.0
    return u * u + 10.0 * (v * v) + x[0] * x[1]


def rosenbrock(x):
    return sum(100.0 * (x[i + 1] - x[i] ** 2) ** 2 + (1.0 - x[i]) ** 2 for i in range(len(x) - 1))


def sphere(x):
    return sum((value - (i + 1)) ** 2 for i, value in enumerate(x))


def shortest(value):
    """The shortest text that reads back as value, spelled as C++'s std::to_chars does."""
    text = repr(value)
    return text[:-2] if text.endswith(".0") else text


class Recorder:
    def __init__(self, function, stream, check=False, failed=()):
        self.function, self.stream, self.count, self.iteration = function, stream, 0, 0
        self.check, self.failed = check, set(failed)

    def __call__(self, x):
        f = self.function(x)
        self.count += 1
        value = "failed" if self.count in self.failed else shortest(f)
        row = ",".join([str(self.count), str(self.iteration), value] + [shortest(v) for v in x])
        if self.check:
            row += f",{zlib.crc32(row.encode()):08x}"
        self.stream.write(row + "\n")
        return f


def along(x, d, t):
    return [a + t * b for a, b in zip(x, d)]


def one_side(f, x, fx, d, step, eps):
    """Walks along d with growing steps while f falls, then narrows by golden sections."""
    a, b, fb = 0.0, step, f(along(x, d, step))
    if fb < fx:
        lower = 0.0
        while True:
            c = b + GOLDEN * (b - lower)
            fc = f(along(x, d, c))
            if fc >= fb:
                a, b = lower, c
                break
            lower, b, fb = b, c, fc
    while b - a > eps:
        m1, m2 = b - (b - a) / GOLDEN, a + (b - a) / GOLDEN
        if f(along(x, d, m1)) < f(along(x, d, m2)):
            b = m2
        else:
            a = m1
    t = (a + b) / 2
    return t, f(along(x, d, t))


def line_search(f, x, fx, d, step, eps):
    best_t, best_f = 0.0, fx
    for sign in (1.0, -1.0):
        t, ft = one_side(f, x, fx, [sign * v for v in d], step, eps)
        if ft < best_f:
            best_t, best_f = sign * t, ft
    return along(x, d, best_t), best_f


def run(f, x, eps, max_iter, step):
    n = len(x)
    directions = [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
    fx = f(x)
    for _ in range(max_iter):
        start, f_start = x, fx
        for d in directions:
            x, fx = line_search(f, x, fx, d, step, eps)
        displacement = [a - b for a, b in zip(x, start)]
        if any(displacement):
            x, fx = line_search(f, x, fx, displacement, step, eps)
            directions = directions[1:] + [displacement]
        f.iteration += 1
        if abs(f_start - fx) < eps:
            break


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("objective", choices=("quadratic", "rosenbrock", "sphere"))
    parser.add_argument("start", nargs="+", type=float)
    parser.add_argument("--eps", type=float, default=1e-6)
    parser.add_argument("--max-iter", type=int, default=100)
    parser.add_argument("--step", type=float, default=0.1)
    parser.add_argument("-o", "--output", help="file to write (standard output if absent)")
    parser.add_argument("--check", action="store_true", help="end each row with its check column")
    parser.add_argument("--failed", type=lambda text: [int(word) for word in text.split(",")], default=[],
                        help="evaluations whose f is written as failed")
    options = parser.parse_args()
    stream = open(options.output, "w", encoding="utf-8") if options.output else sys.stdout
    with stream:
        n = len(options.start)
        stream.write(",".join(["evaluation", "iteration", "f"] + [f"x{i}" for i in range(n)]
                              + ["check"] * options.check) + "\n")
        recorder = Recorder(globals()[options.objective], stream, options.check, options.failed)
        run(recorder, options.start, options.eps, options.max_iter, options.step)


if __name__ == "__main__":
    main()
