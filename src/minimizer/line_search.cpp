#include "minimizer/line_search.h"

#include <cmath>
#include <cstddef>


namespace powell {
namespace {

// Beyond this many expanding trials the bracket is taken as it stands, so an
// objective that falls without bound cannot keep the walk going.
constexpr int maxBracketTrials = 100;

// f(p + alpha * dir), with the trial point built from the unchanged p each
// time, in storage reused across calls; the caller has sized trial to p's
// length, so the evaluation itself does no bookkeeping on it.
[[gnu::always_inline]] inline double evaluateAlong(EvaluationGate& f, const Point& p, const Point& dir, double alpha, Point& trial) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    trial[i] = p[i] + alpha * dir[i];
  }
  return f(trial);
}

}  // namespace

double goldenFraction() { return (3.0 - std::sqrt(5.0)) / 2.0; }

double growthRatio() {
  const double q = goldenFraction();
  return (1.0 - q) / q;
}

Bracket bracketMinimum(EvaluationGate& f, const Point& p, const Point& dir, double s, Point& trial) {
  trial.resize(p.size());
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
    fCur = evaluateAlong(f, p, dir, c, trial);
    s = s * r;
    ++count;
  } while (fPrev > fCur && count < maxBracketTrials);
  return {a, c};
}

double goldenSection(EvaluationGate& f, const Point& p, const Point& dir, double a, double c, double eps, Point& trial) {
  trial.resize(p.size());
  const double q = goldenFraction();
  double b = a + q * (c - a);  // interior point carried over between passes
  double fb = evaluateAlong(f, p, dir, b, trial);
  double width = std::fabs(c - a);
  while (width > eps) {
    const double d = c + q * (a - c);
    const double fd = evaluateAlong(f, p, dir, d, trial);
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

double lineSearch(EvaluationGate& f, const Point& p, const Point& dir, double eps, double step, Point& trial) {
  const Bracket forward = bracketMinimum(f, p, dir, step, trial);
  const double alphaPlus = goldenSection(f, p, dir, forward.a, forward.c, eps, trial);
  const Bracket backward = bracketMinimum(f, p, dir, -step, trial);
  const double alphaMinus = goldenSection(f, p, dir, backward.a, backward.c, eps, trial);
  const double fPlus = evaluateAlong(f, p, dir, alphaPlus, trial);
  const double fMinus = evaluateAlong(f, p, dir, alphaMinus, trial);
  return fMinus > fPlus ? alphaPlus : alphaMinus;
}

}  // namespace powell
