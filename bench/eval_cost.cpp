#include "eval_cost.h"

#include "allocation_counter.h"
#include "counting_objective.h"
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
double floorLoopWith(const Point& p, const Point& d, long calls, Point& trial) {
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

// Allocations made by runPowell from the sphere start with maxIter iterations.
long allocationsOfRun(std::size_t vars, std::int32_t maxIter) {
  DiscardStream progress;
  Point x = sphereStart(vars);
  const long before = allocationCount();
  minimizeBound(x, maxIter, progress);
  return allocationCount() - before;
}

}  // namespace

Point sphereStart(std::size_t vars) { return Point(vars, 0.0); }

[[gnu::noinline]] PowellOutcome minimizeBound(Point& x, std::int32_t maxIter, std::ostream& progress) {
  return runPowell(x, benchEps, maxIter, benchStep, progress);
}

long evaluationsPerRun(std::size_t vars) {
  const testing::CountingObjective counting(&targetFunction);
  DiscardStream progress;
  Point x = sphereStart(vars);
  minimizeBound(x, benchIterations, progress);
  return counting.calls();
}

[[gnu::noinline]] double floorLoop(const Point& p, const Point& d, long calls, Point& trial) {
  return floorLoopWith<false>(p, d, calls, trial);
}

[[gnu::noinline]] double chainedFloorLoop(const Point& p, const Point& d, long calls, Point& trial) {
  return floorLoopWith<true>(p, d, calls, trial);
}

long allocationsAfterSetup(std::size_t vars, std::int32_t maxIter) {
  return allocationsOfRun(vars, maxIter) - allocationsOfRun(vars, 0);
}

}  // namespace powell::bench
