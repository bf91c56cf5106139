#include "minimizer/evaluation_gate.h"

#include <algorithm>
#include <cmath>

namespace powell {
namespace {

// A time limit beyond this is no limit; converting it would overflow the clock.
constexpr double longestTimeLimitSeconds = 1e9;

// With a deadline the clock is read about this often: before every call of
// an objective slower than clockInterval / maxClockStride, and every few
// calls of a faster one, where a reading would cost as much as the call.
constexpr auto clockInterval = std::chrono::milliseconds(1);
// At most this many calls between readings, and the stride at most doubles
// from one reading to the next, so an objective that turns slow is caught
// within a few calls.
constexpr std::int64_t maxClockStride = 64;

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
    lastReading_ = Clock::now();
    deadline_ = lastReading_ + std::chrono::duration_cast<Clock::duration>(budget);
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
  std::int64_t callsLeft = maxEvaluations_ - evaluations_;  // this one included
  if (timed_) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) {
      throw RunStopped{Status::timeLimit};
    }
    callsLeft = std::min(callsLeft, clockStride(now));
  }
  callsBeforeCheck_ = callsLeft - 1;  // the call about to be made is one of them
}

std::int64_t EvaluationGate::clockStride(Clock::time_point now) {
  const std::int64_t callsSinceReading = evaluations_ - evaluationsAtReading_;
  const Clock::duration sinceReading = now - lastReading_;
  lastReading_ = now;
  evaluationsAtReading_ = evaluations_;
  if (callsSinceReading == 0 || sinceReading >= clockInterval) {
    clockStride_ = 1;
  } else {
    const auto perCall = sinceReading / callsSinceReading;
    const std::int64_t fitting = perCall.count() > 0 ? clockInterval / perCall : maxClockStride;
    clockStride_ = std::clamp<std::int64_t>(fitting, 1, std::min(2 * clockStride_, maxClockStride));
  }
  return clockStride_;
}

void EvaluationGate::keepBest(std::span<const double> x, double f) {
  std::copy(x.begin(), x.end(), bestPoint_.begin());
  noteBest(f);
}

}  // namespace powell
