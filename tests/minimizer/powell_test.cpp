#include "minimizer/powell.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

#include "counting_objective.h"

namespace powell {
namespace {

using testing::CountingObjective;
using testing::tiltedBowl;

struct PowellRun {
  MethodOutcome outcome;
  std::string progress;  // the iteration lines, as the tool prints them
};

PowellRun runPowellOn(CountingObjective& counter, Point& x, double eps, std::int32_t maxIter, double step) {
  std::ostringstream lines;
  Options options;
  options.onIteration = [&lines](const IterationReport& report) {
    lines << "Iteration " << report.iteration << ": F = " << report.f << " (delta: " << report.delta << ")\n";
    return Control::proceed;
  };
  IterationReporter report(options, counter.gate());
  const MethodOutcome outcome = runPowell(counter.gate(), x, eps, maxIter, step, report);
  return {outcome, lines.str()};
}

TEST(RunPowell, WorkedExampleConvergesInThreeIterations) {
  CountingObjective counter(&tiltedBowl);
  Point x{0.0, 0.0};
  const auto [outcome, progress] = runPowellOn(counter, x, 0.000001, 100, 0.1);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_EQ(outcome.iterations, 3);
  EXPECT_EQ(progress,
            "Iteration 1: F = -2.05064 (delta: 43.0506)\n"
            "Iteration 2: F = -3.10256 (delta: 1.05192)\n"
            "Iteration 3: F = -3.10256 (delta: 3.92436e-09)\n");
  EXPECT_EQ(counter.calls(), 556);  // the tool's final evaluation makes 557
}

TEST(RunPowell, StopsAtTheIterationLimitWithoutConverging) {
  struct Case {
    int maxIter;
    long calls;
  };
  for (const Case& c : {Case{1, 190}, Case{2, 386}}) {
    CountingObjective counter(&tiltedBowl);
    Point x{0.0, 0.0};
    const auto [outcome, progress] = runPowellOn(counter, x, 0.000001, c.maxIter, 0.1);
    EXPECT_EQ(outcome.status, Status::maxIterations);
    EXPECT_EQ(outcome.iterations, c.maxIter);
    EXPECT_EQ(counter.calls(), c.calls);
  }
}

TEST(RunPowell, NoIterationForANonPositiveLimit) {
  for (int maxIter : {0, -1}) {
    CountingObjective counter(&tiltedBowl);
    Point x{0.5, -0.5};
    const auto [outcome, progress] = runPowellOn(counter, x, 0.000001, maxIter, 0.1);
    EXPECT_EQ(outcome.iterations, 0);
    EXPECT_EQ(outcome.status, Status::maxIterations);
    EXPECT_EQ(x, (Point{0.5, -0.5}));
    EXPECT_EQ(counter.calls(), 0);
    EXPECT_EQ(progress, "");
  }
}

TEST(RunPowell, AnIterationThatDoesNotMoveConverges) {
  // With a zero step every line search returns 0, so nothing moves.
  CountingObjective counter(&tiltedBowl);
  Point x{1.0, 2.0};
  const auto [outcome, progress] = runPowellOn(counter, x, 1e-9, 50, 0.0);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_EQ(outcome.iterations, 1);
  EXPECT_EQ(x, (Point{1.0, 2.0}));
  EXPECT_EQ(progress, "Iteration 1: F = 162 (delta: 0)\n");
}

TEST(RunPowell, AnEpsAboveTheFirstChangeStopsAfterOneIteration) {
  CountingObjective counter(&tiltedBowl);
  Point x{0.0, 0.0};
  const auto [outcome, progress] = runPowellOn(counter, x, 50.0, 100, 0.1);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_EQ(outcome.iterations, 1);
}

TEST(RunPowell, ANanEpsRunsToTheLimit) {
  CountingObjective counter(&tiltedBowl);
  Point x{0.0, 0.0};
  const auto [outcome, progress] = runPowellOn(counter, x, std::numeric_limits<double>::quiet_NaN(), 4, 0.1);
  EXPECT_EQ(outcome.status, Status::maxIterations);
  EXPECT_EQ(outcome.iterations, 4);
}

TEST(RunPowell, OneVariable) {
  CountingObjective counter([](const double* x, std::int32_t n) {
    EXPECT_EQ(n, 1);
    return (x[0] - 2.0) * (x[0] - 2.0);
  }, 1);
  Point x{0.0};
  const auto [outcome, progress] = runPowellOn(counter, x, 1e-8, 100, 0.5);
  EXPECT_EQ(outcome.status, Status::converged);
  EXPECT_NEAR(x[0], 2.0, 1e-4);
}

}  // namespace
}  // namespace powell
