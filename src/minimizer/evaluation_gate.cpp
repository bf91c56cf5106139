#include "minimizer/evaluation_gate.h"

#include <algorithm>
#include <cmath>

namespace powell {
namespace {

// A time limit beyond this is no limit; converting it would overflow the clock.
constexpr double longestTimeLimitSeconds = 1e9;

}  // namespace

EvaluationGate::EvaluationGate(ObjectiveRef objective, const Options& options, std::span<const double> start)
    : observed_{objective, &options.onEvaluation, this},
      objective_(options.onEvaluation ? ObjectiveRef(observed_) : objective),
      maxEvaluations_(std::max<std::int64_t>(options.maxEvaluations, 0)),
      stopRequest_(options.stopRequest != nullptr ? options.stopRequest : &neverStop_),
      timed_(options.maxSeconds < longestTimeLimitSeconds),
      target_(options.target),
      bestPoint_(start.begin(), start.end()) {
  callsBeforeCheck_ = timed_ ? 0 : maxEvaluations_;
  if (timed_) {
    const auto budget = std::chrono::duration<double>(std::max(options.maxSeconds, 0.0));
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(budget);
  }
}

// Entered before a call, when the countdown has run out or a stop was asked.
void EvaluationGate::checkLimits() {
  if (evaluations_ >= maxEvaluations_) {
    throw RunStopped{Status::evaluationLimit};
  }
  if (stopRequest_->load(std::memory_order_relaxed) != 0) {
    throw RunStopped{Status::interrupted};
  }
  if (timed_ && Clock::now() >= deadline_) {
    throw RunStopped{Status::timeLimit};
  }
  // The call about to be made is one of those left.
  callsBeforeCheck_ = timed_ ? 0 : maxEvaluations_ - evaluations_ - 1;
}

void EvaluationGate::keepBest(std::span<const double> x, double f) {
  std::copy(x.begin(), x.end(), bestPoint_.begin());
  bestValue_ = f;
  haveBest_ = true;
  if (f <= target_) {
    throw RunStopped{Status::targetReached};
  }
}

}  // namespace powell
