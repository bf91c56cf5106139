#include "minimizer/basic/line_search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "minimizer/basic/add_scaled.h"

namespace powell {
namespace {

// Beyond this many expanding trials the bracket is taken as it stands, so an
// objective that falls without bound cannot keep the walk going.
constexpr int maxBracketTrials = 100;

constexpr double largestDouble = std::numeric_limits<double>::max();

// Coordinate i of from + alpha * d inside the box, given moved, its value by
// plain arithmetic: clamped into the box and into the finite doubles, and
// left at from where the arithmetic gave NaN (an infinite step times a zero
// component, or a zero step times an infinite one), so that no trial point
// within a box is outside it, infinite or NaN, whatever the step.
double boxedCoordinate(const Box& box, std::size_t i, double from, double moved) {
  if (std::isnan(moved)) {
    return from;
  }
  return std::clamp(moved, std::max(box.lower(i), -largestDouble), std::min(box.upper(i), largestDouble));
}

// The step lengths the walk may take within a box, finite: an open side of
// the box ends the walk at the largest double rather than at infinity, from
// which the golden section would only make NaN.
StepLimits finiteLimits(StepLimits limits) {
  return {std::max(limits.alphaMin, -largestDouble), std::min(limits.alphaMax, largestDouble)};
}

// f(p + alpha * dir), with the trial point built from the unchanged p each
// time, in storage reused across calls; the caller has sized trial to p's
// length, so the evaluation itself does no bookkeeping on it. The same
// arithmetic as moveAlong, so the point moved to is the point evaluated.
[[gnu::always_inline]] inline double evaluateAlong(EvaluationGate& f, const Point& p, const Point& dir, double alpha,
                                                   Point& trial, const Box* box) {
  if (box == nullptr) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      trial[i] = p[i] + alpha * dir[i];
    }
  } else {
    for (std::size_t i = 0; i < p.size(); ++i) {
      trial[i] = boxedCoordinate(*box, i, p[i], p[i] + alpha * dir[i]);
    }
  }
  return f.evaluateScratch(trial);
}

// True when the box lets the walk take a step of sign s at all.
bool roomToward(double s, const StepLimits& limits) {
  return (s > 0.0 && limits.alphaMax > 0.0) || (s < 0.0 && limits.alphaMin < 0.0);
}

}  // namespace

double goldenFraction() { return (3.0 - std::sqrt(5.0)) / 2.0; }

double growthRatio() {
  const double q = goldenFraction();
  return (1.0 - q) / q;
}

Bracket bracketMinimum(EvaluationGate& f, const Point& p, const Point& dir, double s, Point& trial,
                       const Box* box) {
  trial.resize(p.size());
  const StepLimits limits = box != nullptr ? finiteLimits(box->limitsAlong(p, dir)) : StepLimits{};
  if (box != nullptr && !roomToward(s, limits)) {
    return {0.0, 0.0};
  }
  bool atBoundary = false;
  const double r = growthRatio();
  double a = 0.0;  // trial before the previous one
  double b = 0.0;  // previous trial
  double c = 0.0;  // current trial
  double fCur = f(p);
  double fPrev = fCur;
  int count = 0;
  do {
    fPrev = fCur;
    a = b;
    b = c;
    c = c + s;
    if (box != nullptr && !(limits.alphaMin < c && c < limits.alphaMax)) {
      c = std::clamp(c, limits.alphaMin, limits.alphaMax);
      atBoundary = true;
    }
    fCur = evaluateAlong(f, p, dir, c, trial, box);
    s = s * r;
    ++count;
  } while (fPrev > fCur && count < maxBracketTrials && !atBoundary);
  return {a, c};
}

double goldenSection(EvaluationGate& f, const Point& p, const Point& dir, double a, double c, double eps, Point& trial,
                     const Box* box) {
  trial.resize(p.size());
  if (box != nullptr && a == c) {
    return a;
  }
  const double q = goldenFraction();
  double b = a + q * (c - a);  // interior point carried over between passes
  double fb = evaluateAlong(f, p, dir, b, trial, box);
  double width = std::fabs(c - a);
  while (width > eps) {
    const double d = c + q * (a - c);
    const double fd = evaluateAlong(f, p, dir, d, trial, box);
    if (fb > fd) {
      a = b;
      b = d;
      fb = fd;
    } else {
      c = a;
      a = d;
    }
    const double narrowed = std::fabs(c - a);
    // Once the width sits at the spacing of doubles it stops shrinking; an
    // eps below that spacing would otherwise never be reached.
    if (!(narrowed < width)) {
      break;
    }
    width = narrowed;
  }
  return (a + c) / 2.0;
}

double lineSearch(EvaluationGate& f, const Point& p, const Point& dir, double eps, double step, Point& trial,
                  const Box* box) {
  const Bracket forward = bracketMinimum(f, p, dir, step, trial, box);
  const double alphaPlus = goldenSection(f, p, dir, forward.a, forward.c, eps, trial, box);
  const Bracket backward = bracketMinimum(f, p, dir, -step, trial, box);
  const double alphaMinus = goldenSection(f, p, dir, backward.a, backward.c, eps, trial, box);
  const double fPlus = evaluateAlong(f, p, dir, alphaPlus, trial, box);
  const double fMinus = evaluateAlong(f, p, dir, alphaMinus, trial, box);
  return fMinus > fPlus ? alphaPlus : alphaMinus;
}

void moveAlong(const Point& dir, Point& x, double alpha, const Box* box) {
  if (box == nullptr) {
    addScaled(dir, x, alpha);
    return;
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = boxedCoordinate(*box, i, x[i], x[i] + alpha * dir[i]);
  }
}

}  // namespace powell
