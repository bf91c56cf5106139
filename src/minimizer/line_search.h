#pragma once

#include "minimizer/evaluation_gate.h"
#include "minimizer/point.h"

namespace powell {

// Step lengths that enclose a descent along a direction; a and c are not
// put in order (a > c when the walk went backwards).
struct Bracket {
  double a;
  double c;
};

// The golden fraction (3 - sqrt 5) / 2, by which a refinement pass cuts the bracket.
double goldenFraction();

// The growth ratio (1 - q) / q of bracket steps, computed from goldenFraction().
double growthRatio();

// Every function here reads the objective through f.

// Walks from alpha = 0 along dir with steps s, s*r, s*r^2, ... while f keeps
// falling strictly, at most 100 trials. trial is scratch storage for the
// trial points; it is resized to p's length.
Bracket bracketMinimum(EvaluationGate& f, const Point& p, const Point& dir, double s, Point& trial);

// Narrows the bracket (a, c) by golden sections to width eps and returns its
// midpoint. A pass that no longer narrows it also ends the refinement, so a
// zero, negative or tiny eps cannot loop forever.
double goldenSection(EvaluationGate& f, const Point& p, const Point& dir, double a, double c, double eps, Point& trial);

// Brackets and refines along +step and along -step and returns the step
// length with the lower objective value (the backward one on ties and NaN).
// p and dir are only read; the caller moves the point.
double lineSearch(EvaluationGate& f, const Point& p, const Point& dir, double eps, double step, Point& trial);

}  // namespace powell
