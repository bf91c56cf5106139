#include "minimizer/basic/direction_set.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "counting_objective.h"

namespace powell {
namespace {

using testing::CountingObjective;
using testing::tiltedBowl;

struct DirectionSetRun {
  MethodOutcome outcome;
  std::string progress;  // the iteration lines, as the tool prints them
};

DirectionSetRun runDirectionSetOn(CountingObjective& counter, Point& x, double eps, std::int32_t maxIter, double step) {
  std::ostringstream lines;
  Options options;
  options.eps = eps;
  options.maxIter = maxIter;
  options.step = step;
  options.onIteration = [&lines](const IterationReport& report) {
    lines << "Iteration " << report.iteration << ": F = " << report.f << " (delta: " << report.delta << ")\n";
    return Control::proceed;
  };
  IterationReporter report(options, counter.gate());
  const MethodOutcome outcome = runDirectionSet(counter.gate(), x, options, report);
  return {outcome, lines.str()};
}

TEST(DirectionSet, WorkedExampleConvergesInThreeIterations) {
  CountingObjective counter(&tiltedBowl);
  Point x{0.0, 0.0};
  const auto [outcome, progress] = runDirectionSetOn(counter, x, 0.000001, 100, 0.1);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_EQ(outcome.iterations, 3);
  EXPECT_EQ(progress,
            "Iteration 1: F = -2.05064 (delta: 43.0506)\n"
            "Iteration 2: F = -3.10256 (delta: 1.05192)\n"
            "Iteration 3: F = -3.10256 (delta: 3.92436e-09)\n");
  EXPECT_EQ(counter.calls(), 556);  // the tool's final evaluation makes 557
}

TEST(DirectionSet, StopsAtTheIterationLimitWithoutConverging) {
  struct Case {
    int maxIter;
    long calls;
  };
  for (const Case& c : {Case{1, 190}, Case{2, 386}}) {
    CountingObjective counter(&tiltedBowl);
    Point x{0.0, 0.0};
    const auto [outcome, progress] = runDirectionSetOn(counter, x, 0.000001, c.maxIter, 0.1);
    EXPECT_EQ(outcome.status, Status::maxIterations);
    EXPECT_EQ(outcome.iterations, c.maxIter);
    EXPECT_EQ(counter.calls(), c.calls);
  }
}

TEST(DirectionSet, NoIterationForANonPositiveLimit) {
  for (int maxIter : {0, -1}) {
    CountingObjective counter(&tiltedBowl);
    Point x{0.5, -0.5};
    const auto [outcome, progress] = runDirectionSetOn(counter, x, 0.000001, maxIter, 0.1);
    EXPECT_EQ(outcome.iterations, 0);
    EXPECT_EQ(outcome.status, Status::maxIterations);
    EXPECT_EQ(x, (Point{0.5, -0.5}));
    EXPECT_EQ(counter.calls(), 0);
    EXPECT_EQ(progress, "");
  }
}

TEST(DirectionSet, AnIterationThatDoesNotMoveConverges) {
  // With a zero step every line search returns 0, so nothing moves.
  CountingObjective counter(&tiltedBowl);
  Point x{1.0, 2.0};
  const auto [outcome, progress] = runDirectionSetOn(counter, x, 1e-9, 50, 0.0);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_EQ(outcome.iterations, 1);
  EXPECT_EQ(x, (Point{1.0, 2.0}));
  EXPECT_EQ(progress, "Iteration 1: F = 162 (delta: 0)\n");
}

TEST(DirectionSet, AnEpsAboveTheFirstChangeStopsAfterOneIteration) {
  CountingObjective counter(&tiltedBowl);
  Point x{0.0, 0.0};
  const auto [outcome, progress] = runDirectionSetOn(counter, x, 50.0, 100, 0.1);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_EQ(outcome.iterations, 1);
}

TEST(DirectionSet, ANanEpsRunsToTheLimit) {
  CountingObjective counter(&tiltedBowl);
  Point x{0.0, 0.0};
  const auto [outcome, progress] = runDirectionSetOn(counter, x, std::numeric_limits<double>::quiet_NaN(), 4, 0.1);
  EXPECT_EQ(outcome.status, Status::maxIterations);
  EXPECT_EQ(outcome.iterations, 4);
}

TEST(DirectionSet, OneVariable) {
  CountingObjective counter([](const double* x, std::int32_t n) {
    EXPECT_EQ(n, 1);
    return (x[0] - 2.0) * (x[0] - 2.0);
  }, 1);
  Point x{0.0};
  const auto [outcome, progress] = runDirectionSetOn(counter, x, 1e-8, 100, 0.5);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_NEAR(x[0], 2.0, 1e-4);
}

// Objectives that must only be called in the box [-10, 1.5] x [-2, 10].
bool insideCornerBox(const double* x) { return -10.0 <= x[0] && x[0] <= 1.5 && -2.0 <= x[1] && x[1] <= 10.0; }

// (x0 - 3)^2 + (x1 + 3)^2: least at the corner (1.5, -2) of the box.
double separableBowlInCornerBox(const double* x, std::int32_t) {
  EXPECT_TRUE(insideCornerBox(x)) << x[0] << " " << x[1];
  return (x[0] - 3.0) * (x[0] - 3.0) + (x[1] + 3.0) * (x[1] + 3.0);
}

// The worked example's bowl: least in the box at the corner (1.5, -2) too.
double tiltedBowlInCornerBox(const double* x, std::int32_t n) {
  EXPECT_TRUE(insideCornerBox(x)) << x[0] << " " << x[1];
  return tiltedBowl(x, n);
}

TEST(DirectionSet, StaysInTheBox) {
  Options options;
  options.lower = {-10.0, -2.0};
  options.upper = {1.5, 10.0};
  options.eps = 1e-9;
  struct Case {
    CountingObjective::Function function;
    Point start;
    bool reachesCorner;
  };
  // A line search cut short by a bound can hand the direction set a
  // direction that the bound blocks, so from some starts the tilted bowl's
  // search stalls on the boundary short of the corner; it never leaves the
  // box nor rises above its start.
  const Case cases[] = {
      {&separableBowlInCornerBox, {0.0, 0.0}, true},  {&separableBowlInCornerBox, {-10.0, 10.0}, true},
      {&separableBowlInCornerBox, {1.5, -2.0}, true}, {&tiltedBowlInCornerBox, {1.5, -2.0}, true},
      {&tiltedBowlInCornerBox, {0.0, 0.0}, false},    {&tiltedBowlInCornerBox, {-10.0, 10.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.start));
    CountingObjective counter(c.function);
    Point x = c.start;
    IterationReporter report(options, counter.gate());
    const MethodOutcome outcome = runDirectionSet(counter.gate(), x, options, report);
    EXPECT_EQ(outcome.status, Status::converged);
    EXPECT_TRUE(insideCornerBox(x.data()));
    EXPECT_LE(c.function(x.data(), 2), c.function(c.start.data(), 2));
    if (c.reachesCorner) {
      EXPECT_NEAR(x[0], 1.5, 1e-6);
      EXPECT_NEAR(x[1], -2.0, 1e-6);
    }
  }
}

TEST(DirectionSet, ABoxFarFromThePathChangesNoDigit) {
  // The bounds are never reached, so the run is the unconstrained one,
  // except for the evaluations a line search saves where a bound would cut.
  const Options unbounded;
  Options options;
  options.lower = {-1e6, -1e6};
  options.upper = {1e6, 1e6};
  CountingObjective free(&tiltedBowl);
  CountingObjective boxed(&tiltedBowl);
  Point xFree{0.0, 0.0};
  Point xBoxed{0.0, 0.0};
  IterationReporter reportFree(unbounded, free.gate());
  IterationReporter reportBoxed(options, boxed.gate());
  runDirectionSet(free.gate(), xFree, unbounded, reportFree);
  runDirectionSet(boxed.gate(), xBoxed, options, reportBoxed);
  EXPECT_EQ(xBoxed, xFree);
  EXPECT_EQ(boxed.calls(), free.calls());
}

}  // namespace
}  // namespace powell
