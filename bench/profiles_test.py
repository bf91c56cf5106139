#!/usr/bin/env python3
"""The measure of progress behind bench/profiles.py's data profiles, on
made-up runs whose answers are known. Needs only the standard library."""
import math
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import profiles  # noqa: E402


def problem(name, n, f0, f_star, exact=True):
    return {"name": name, "n": n, "f0": f0, "f_star": f_star, "f_star_exact": exact}


def run(history):
    steps = profiles.running_best_steps(history)
    return {"steps": steps, "best": steps[-1][1] if steps else math.nan}


class RunningBest(unittest.TestCase):
    def test_cases(self):
        nan = math.nan
        cases = [
            ([], []),
            ([5.0, 6.0, 4.0, 4.0, 1.0], [(1, 5.0), (3, 4.0), (5, 1.0)]),  # only strict improvements
            ([nan, 3.0, nan, 2.0], [(2, 3.0), (4, 2.0)]),                  # NaN is never progress
            ([math.inf, 7.0], [(2, 7.0)]),
        ]
        for history, expected in cases:
            with self.subTest(history=history):
                self.assertEqual(profiles.running_best_steps(history), expected)


class EvaluationsToSolve(unittest.TestCase):
    def test_cases(self):
        # f0 = 100, f_L = 0: tau = 1e-1 needs f <= 10, tau = 1e-3 needs f <= 0.1.
        steps = [(1, 100.0), (4, 10.0), (9, 0.5), (30, 0.1)]
        cases = [(1e-1, 4),       # reaching the level exactly counts
                 (1e-2, 9),
                 (1e-3, 30),
                 (1e-5, None)]    # never reached within the record
        for tau, expected in cases:
            with self.subTest(tau=tau):
                self.assertEqual(profiles.evaluations_to_solve(steps, 100.0, 0.0, tau), expected)

    def test_the_level_is_relative_to_the_lowest_value(self):
        # f0 = 110, f_L = 10: tau = 1e-1 needs f <= 20.
        self.assertEqual(profiles.evaluations_to_solve([(1, 110.0), (5, 21.0), (6, 20.0)], 110.0, 10.0, 1e-1), 6)


class LowestValue(unittest.TestCase):
    def test_cases(self):
        names = ["a", "b"]
        cases = [
            # (f*, exact, best of a, best of b, expected f_L)
            (0.0, True, 1e-3, 2e-3, 0.0),             # an exact f* below every solver counts
            (0.0, True, 0.0, 5.0, 0.0),
            (1.0, False, 1.000004, 3.0, 1.000004),    # a solver within the printed digits sets f_L
            (1.0, False, 1.0001, 3.0, 1.0),           # one beyond them does not
            (1.0, False, 0.5, 3.0, 0.5),              # a solver below the literature's value sets f_L
            (1.0, True, math.nan, 2.0, 1.0),          # a run with no finite value is left out
        ]
        for f_star, exact, a, b, expected in cases:
            with self.subTest(f_star=f_star, exact=exact, a=a, b=b):
                p = problem("p", 2, 10.0, f_star, exact)
                runs = {("p", "a"): {"best": a}, ("p", "b"): {"best": b}}
                self.assertEqual(profiles.lowest_value(p, runs, names), expected)


class Profile(unittest.TestCase):
    def test_fractions_solved_per_budget_in_simplex_gradients(self):
        problems = [problem("two", 2, 100.0, 0.0), problem("five", 5, 100.0, 0.0)]
        runs = {
            ("two", "s"): run([100.0, 50.0] + [1e-9] * 10),     # solved at evaluation 3 = 1 (n+1)
            ("five", "s"): run([100.0] * 59 + [1e-9]),          # solved at evaluation 60 = 10 (n+1)
            ("two", "t"): run([100.0] * 10),                    # never
            ("five", "t"): run([100.0, 1e-9]),                  # solved at evaluation 2 = 1/3 (n+1)
        }
        table = profiles.profile(problems, runs, ["s", "t"])
        self.assertEqual([p["f_L"] for p in problems], [0.0, 0.0])
        self.assertEqual(table[1e-7]["s"], [1.0, 10.0])
        self.assertEqual(table[1e-7]["t"], [None, 2 / 6])
        cases = [("s", 0.5, 0.0), ("s", 1.0, 0.5), ("s", 10.0, 1.0), ("t", 1.0, 0.5), ("t", 500.0, 0.5)]
        for name, alpha, expected in cases:
            with self.subTest(solver=name, alpha=alpha):
                self.assertEqual(profiles.fraction_solved(table[1e-7][name], alpha), expected)


class Variants(unittest.TestCase):
    def test_labels_and_file_names(self):
        cases = [(1.0, 0.0, "standard starts, no noise", ""),
                 (10.0, 0.0, "starts at 10·x0", "start10x"),
                 (100.0, 1e-3, "starts at 100·x0, relative noise 0.001", "start100x-noise0.001"),
                 (1.0, 1e-3, "relative noise 0.001", "noise0.001")]
        for scale, noise, label, slug in cases:
            with self.subTest(scale=scale, noise=noise):
                self.assertEqual(profiles.variant_label(scale, noise), label)
                self.assertEqual(profiles.variant_slug(scale, noise), slug)

    def test_scaled_starts(self):
        problems = profiles.scaled_starts([{"x0": [1.0, -2.0, 0.0]}], 10.0)
        self.assertEqual(problems[0]["x0"], [10.0, -20.0, 0.0])


if __name__ == "__main__":
    unittest.main()
