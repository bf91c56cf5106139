#!/usr/bin/python3
"""Draws the methods' own cost per evaluation against n, log-log, from the
tables that bench/method_cost prints.

    method_cost_plot.py OUTPUT.png TABLE.txt [TABLE.txt ...]

Each TABLE.txt is method_cost's standard output (several runs, for example
one per n, may be given); every row with a numeric n is plotted, one line
per method. Needs matplotlib (Debian's python3-matplotlib).
"""

import sys
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_rows(paths):
    """{method: {n: method ns per evaluation}} from method_cost's tables."""
    costs = defaultdict(dict)
    for path in paths:
        with open(path, encoding="utf-8") as table:
            for line in table:
                cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
                if len(cells) < 6 or not cells[0].isdigit():
                    continue
                costs[cells[1]][int(cells[0])] = float(cells[5])
    return costs


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    costs = read_rows(sys.argv[2:])
    if not costs:
        sys.exit("method_cost_plot: no table rows in " + ", ".join(sys.argv[2:]))
    figure, axes = plt.subplots(figsize=(6.4, 4.4))
    for method, by_n in sorted(costs.items()):
        sizes = sorted(by_n)
        axes.plot(sizes, [by_n[n] / 1000.0 for n in sizes], marker="o", label=method)
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("n (variables)")
    axes.set_ylabel("method's own cost per evaluation (µs)")
    axes.set_title("Extended Rosenbrock, 100(n+1) evaluations")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(sys.argv[1], dpi=100)


if __name__ == "__main__":
    main()
