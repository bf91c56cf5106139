#include "eval_cost.h"

#include <atomic>

#include "allocation_counter.h"
#include "transcript_options.h"
#include "objective/objective_binding.h"
#include "powell/objective.h"

namespace powell::bench {
namespace {

// The change of alpha between floor evaluations; any small value serves,
// since the cost of an evaluation does not depend on where it is.
constexpr double floorAlphaSpacing = 1e-3;

// The floor loop. Chained, alpha also gets 0.0 * (the sum so far): without
// fast-math that product is computed, not folded, so every alpha then
// depends on the previous value.
template <bool chained>
double floorLoopWith(ObjectiveFn objective, const Point& p, const Point& d, long calls, Point& trial) {
  const std::int32_t vars = static_cast<std::int32_t>(p.size());
  double sum = 0.0;
  double alpha = 0.0;
  for (long k = 0; k < calls; ++k) {
    alpha = alpha + floorAlphaSpacing;
    if constexpr (chained) {
      alpha = alpha + 0.0 * sum;
    }
    for (std::size_t i = 0; i < p.size(); ++i) {
      trial[i] = p[i] + alpha * d[i];
    }
    sum = sum + objective(trial.data(), vars);
  }
  return sum;
}

// Allocations made by a run from the sphere start with maxIter iterations.
long allocationsOfRun(std::size_t vars, std::int32_t maxIter) {
  DiscardStream progress;
  const Point start = sphereStart(vars);
  const long before = allocationCount();
  minimizeBound(start, maxIter, progress);
  return allocationCount() - before;
}

}  // namespace

Point sphereStart(std::size_t vars) { return Point(vars, 0.0); }

namespace {

// The options of a measured run, the benchmark settings with the
// transcript's iteration lines.
Options benchOptions(std::int32_t maxIter, std::ostream& progress) {
  Options options = transcriptOptions(progress);
  options.eps = benchEps;
  options.maxIter = maxIter;
  options.step = benchStep;
  return options;
}

}  // namespace


[[gnu::noinline]] Result minimizeBound(const Point& start, std::int32_t maxIter, std::ostream& progress) {
  return minimize(&targetFunction, start, benchOptions(maxIter, progress));
}

[[gnu::noinline]] Result minimizeBoundWithLimits(const Point& start, std::int32_t maxIter, std::ostream& progress) {
  // Far beyond anything a benchmark run reaches.
  constexpr std::int64_t unreachedBudget = 1'000'000'000'000;
  constexpr double unreachedSeconds = 1e6;
  constexpr double unreachedTarget = -1e300;
  static const std::atomic<int> neverSet{0};
  Options options = benchOptions(maxIter, progress);
  options.maxEvaluations = unreachedBudget;
  options.maxSeconds = unreachedSeconds;
  options.target = unreachedTarget;
  options.stopRequest = &neverSet;
  return minimize(&targetFunction, start, options);
}

long evaluationsPerRun(std::size_t vars) {
  DiscardStream progress;
  return static_cast<long>(minimizeBound(sphereStart(vars), benchIterations, progress).evaluations);
}

// noipa: the objective stays a call through a pointer, as in the tool, rather
// than a direct call specialised for the sphere.
[[gnu::noipa]] double floorLoop(const Point& p, const Point& d, long calls, Point& trial) {
  return floorLoopWith<false>(&targetFunction, p, d, calls, trial);
}

[[gnu::noipa]] double chainedFloorLoop(const Point& p, const Point& d, long calls, Point& trial) {
  return floorLoopWith<true>(&targetFunction, p, d, calls, trial);
}

long allocationsAfterSetup(std::size_t vars, std::int32_t maxIter) {
  return allocationsOfRun(vars, maxIter) - allocationsOfRun(vars, 0);
}

}  // namespace powell::bench
