#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "minimizer/evaluation_gate.h"
#include "minimizer/iteration_reporter.h"
#include "minimizer/method.h"
#include "powell/minimize.hpp"

namespace powell {
namespace {

// The best point the gate has seen, for a run that ended early; the start
// point with a NaN value when nothing was evaluated at all.
void takeBestSeen(const EvaluationGate& gate, Result& result) {
  if (gate.hasBest()) {
    result.x = gate.bestPoint();
    result.f = gate.bestValue();
  } else {
    result.f = std::numeric_limits<double>::quiet_NaN();
  }
}

// Throws std::invalid_argument unless the bounds are empty or one per
// variable, each lower bound is at most its upper bound, and x0 lies in the
// box. Without bounds there is no box to leave, and a start point with NaN
// runs as it always has.
void checkBounds(const std::vector<double>& x0, const Options& options) {
  const auto sized = [&x0](const std::vector<double>& bounds) { return bounds.empty() || bounds.size() == x0.size(); };
  if (!sized(options.lower) || !sized(options.upper)) {
    throw std::invalid_argument("the bounds must have one value per variable");
  }
  if (options.lower.empty() && options.upper.empty()) {
    return;
  }
  for (std::size_t i = 0; i < x0.size(); ++i) {
    const double lower = options.lower.empty() ? -std::numeric_limits<double>::infinity() : options.lower[i];
    const double upper = options.upper.empty() ? std::numeric_limits<double>::infinity() : options.upper[i];
    if (!(lower <= upper)) {
      throw std::invalid_argument("lower bound above upper bound for x[" + std::to_string(i) + "]");
    }
    if (!(lower <= x0[i] && x0[i] <= upper)) {
      throw std::invalid_argument("the start point lies outside the bounds at x[" + std::to_string(i) + "]");
    }
  }
}

}  // namespace

std::string_view methodName(Method method) noexcept {
  switch (method) {
    case Method::basic:
      return "basic";
    case Method::model:
      return "model";
  }
  return "unknown";
}

bool methodFromName(std::string_view name, Method& method) noexcept {
  for (const Method candidate : allMethods) {
    if (methodName(candidate) == name) {
      method = candidate;
      return true;
    }
  }
  return false;
}

std::string_view statusMessage(Status status) noexcept {
  switch (status) {
    case Status::converged:
      return "converged";
    case Status::maxIterations:
      return "iteration limit reached";
    case Status::stoppedByCallback:
      return "stopped by the iteration callback";
    case Status::evaluationLimit:
      return "evaluation limit reached";
    case Status::timeLimit:
      return "time limit reached";
    case Status::targetReached:
      return "target reached";
    case Status::interrupted:
      return "interrupted";
  }
  return "unknown status";
}

Result minimize(ObjectiveRef objective, std::vector<double> x0, const Options& options) {
  if (x0.empty()) {
    throw std::invalid_argument("the start point has no coordinates");
  }
  checkBounds(x0, options);
  EvaluationGate gate(objective, options, x0.size());
  IterationReporter report(options, gate);
  Result result;
  result.x = std::move(x0);
  try {
    const MethodOutcome outcome = runMethod(gate, result.x, options, report);
    result.iterations = outcome.iterations;
    result.status = outcome.status;
    // The value at the final point comes from one more call, so that f is
    // always the objective at x, whatever the method remembered.
    result.f = gate(result.x);
  } catch (const RunStopped& stop) {
    result.status = stop.status;
    result.iterations = report.completed();
    takeBestSeen(gate, result);
  }
  result.evaluations = gate.evaluations();
  return result;
}

}  // namespace powell
