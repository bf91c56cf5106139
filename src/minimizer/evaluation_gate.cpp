#include "minimizer/evaluation_gate.h"

#include <algorithm>
#include <cmath>

namespace powell {
namespace {

// A time limit beyond this is no limit; converting it would overflow the clock.
constexpr double longestTimeLimitSeconds = 1e9;

}  // namespace

EvaluationGate::EvaluationGate(ObjectiveRef objective, const Options& options, std::size_t vars)
    : objective_(objective),
      maxEvaluations_(options.maxEvaluations),
      target_(options.target),
      stopRequest_(options.stopRequest),
      timed_(options.maxSeconds < longestTimeLimitSeconds),
      observer_(options.onEvaluation ? &options.onEvaluation : nullptr),
      bestPoint_() {
  bestPoint_.reserve(vars);
  if (timed_) {
    const auto budget = std::chrono::duration<double>(std::max(options.maxSeconds, 0.0));
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(budget);
  }
}

Status EvaluationGate::stopStatus() const {
  if (evaluations_ >= maxEvaluations_) {
    return Status::evaluationLimit;
  }
  return stopRequested() ? Status::interrupted : Status::timeLimit;
}

void EvaluationGate::keepBest(std::span<const double> x, double f) {
  bestPoint_.assign(x.begin(), x.end());  // within the capacity reserved up front
  bestValue_ = f;
}

}  // namespace powell
