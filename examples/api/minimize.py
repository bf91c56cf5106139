#!/usr/bin/python3
"""Minimises a Python function in-process with the powell package: the
worked quadratic (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1 from (0, 0), with the
settings of the tool's worked example and then with the model method."""
import powell


def tilted_bowl(x):
    u = x[0] - 1.0
    v = x[1] + 2.0
    return u * u + 10.0 * (v * v) + x[0] * x[1]


result = powell.minimize(tilted_bowl, [0.0, 0.0], method="basic", tolerance=1e-6, max_iterations=100, line_step=0.1)
print(result.message)
print("x = (%g, %g), F = %g" % (result.x[0], result.x[1], result.fun))
print("%d evaluations" % result.nfev)

result = powell.minimize(tilted_bowl, [0.0, 0.0])  # method="model"
print("model: x = (%g, %g), F = %g in %d evaluations" % (result.x[0], result.x[1], result.fun, result.nfev))
