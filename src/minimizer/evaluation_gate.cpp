#include "minimizer/evaluation_gate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace powell {
namespace {

// A time limit beyond this is no limit; converting it would overflow the clock.
constexpr double longestTimeLimitSeconds = 1e9;

// With a deadline the clock is read about this often: before every call of
// an objective slower than clockInterval / maxClockStride, and every few
// calls of a faster one, where a reading would cost as much as the call.
constexpr auto clockInterval = std::chrono::milliseconds(1);
// At most this many calls between readings, and the stride at most doubles
// from one reading to the next. Once calls between two readings have taken
// clockInterval or more, an objective has shown that it can be slow: the
// clock is read before every call from then on, so that a slow phase after
// fast calls cannot run up to maxClockStride slow calls past the deadline.
constexpr std::int64_t maxClockStride = 64;

}  // namespace

// The objective as the gate calls it: behind the records of a resumed run
// and before the observer, each only when there is one.
ObjectiveRef EvaluationGate::chain(ObjectiveRef objective, const Options& options) {
  if (!options.replayValues.empty()) {
    replayed_ = ReplayedObjective{objective, this};
    objective = ObjectiveRef(replayed_);
  }
  if (options.onEvaluation) {
    observed_ = ObservedObjective{objective, &options.onEvaluation, this};
    objective = ObjectiveRef(observed_);
  }
  return objective;
}

EvaluationGate::EvaluationGate(ObjectiveRef objective, const Options& options, std::span<const double> start,
                               StopRequest stop)
    : replayed_{objective, this},
      observed_{objective, &options.onEvaluation, this},
      objective_(chain(objective, options)),
      replayPoints_(options.replayPoints),
      replayValues_(options.replayValues),
      replayNext_(options.replayFrom),
      replaying_(!options.replayValues.empty()),
      store_(options.replayPoints, options.replayValues, start.size()),
      maxEvaluations_(std::max<std::int64_t>(options.maxEvaluations, 0)),
      stop_(stop),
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

EvaluationGate::EvaluationGate(const BatchObjective& objective, const Options& options, std::span<const double> start,
                               StopRequest stop)
    : EvaluationGate(ObjectiveRef(singlePoint_), options, start, stop) {
  singlePoint_ = SinglePointBatch{&objective, this};
  batch_ = &objective;
  observer_ = options.onEvaluation ? &options.onEvaluation : nullptr;
  parallelism_ = std::max<std::int32_t>(options.parallel, 1);
}

double EvaluationGate::SinglePointBatch::operator()(std::span<const double> x) const {
  double value = 0.0;
  try {
    (*objective)(x, std::span<double>(&value, 1));
  } catch (const BatchFailure& failure) {
    if (!failure.finished().empty() && failure.finished()[0]) {
      gate->countFinished(x, value);  // before what ends the run, as in a batch
    }
    if (failure.interrupted()) {
      gate->checkpoint();  // an objective that watches the time limit too ends at it
      throw RunStopped{Status::interrupted};
    }
    throw;
  }
  return value;
}

const double* EvaluationGate::recorded(std::span<const double> x) {
  if (replaying_) [[likely]] {
    if (replayNext_ < replayValues_.size() &&
        std::memcmp(replayPoints_.data() + replayNext_ * x.size(), x.data(), x.size_bytes()) == 0) {
      store_.markUsed(replayNext_);
      return &replayValues_[replayNext_++];
    }
    replaying_ = false;
    answeredFromStore_ = true;
  }
  const double* value = store_.take(x);
  if (value != nullptr) {
    answeredFromStore_ = true;
  }
  return value;
}

double EvaluationGate::replayOrCall(ObjectiveRef objective, std::span<const double> x) {
  if (const double* value = recorded(x)) {
    return *value;
  }
  if (answeredFromStore_) {
    // Recorded answers took no time: read the clock again at the next call
    // rather than after a stride that they made long.
    answeredFromStore_ = false;
    callsBeforeCheck_ = std::min<std::int64_t>(callsBeforeCheck_, 0);
    clockStride_ = 1;
  }
  return objective(x);
}

void EvaluationGate::evaluateBatch(std::span<const double> points, std::span<double> values) {
  if (values.empty()) {
    return;
  }
  if (batch_ != nullptr) {
    evaluateInBatches(points, values);
    return;
  }
  const std::size_t vars = points.size() / values.size();
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = (*this)(points.subspan(i * vars, vars));
  }
}

// One call of the batch objective for the points that the records do not
// answer, then every value in the batch's order, as single calls would see
// them; what ends the run (a failure, the target, the budget) is acted on
// only once every finished value has been counted.
void EvaluationGate::evaluateInBatches(std::span<const double> points, std::span<double> values) {
  const std::size_t count = values.size();
  const std::size_t vars = points.size() / count;
  if (evaluations_ >= maxEvaluations_) {
    throw RunStopped{Status::evaluationLimit};
  }
  checkpoint();
  const auto taken = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(count), maxEvaluations_ - evaluations_));
  const auto pointAt = [points, vars](std::size_t i) { return points.subspan(i * vars, vars); };

  std::vector<bool> finished(taken, false);
  std::vector<std::size_t> asked;  // the batch's index of each point the objective gets
  std::vector<double> askedPoints;
  for (std::size_t i = 0; i < taken; ++i) {
    if (const double* value = replayValues_.empty() ? nullptr : recorded(pointAt(i))) {
      values[i] = *value;
      finished[i] = true;
      continue;
    }
    asked.push_back(i);
    askedPoints.insert(askedPoints.end(), pointAt(i).begin(), pointAt(i).end());
  }
  std::optional<BatchFailure> failure;
  if (!asked.empty()) {
    std::vector<double> askedValues(asked.size());
    std::vector<bool> answered(asked.size(), true);
    try {
      (*batch_)(askedPoints, askedValues);
    } catch (const BatchFailure& caught) {
      answered = caught.finished();
      answered.resize(asked.size(), false);
      const std::size_t failed = caught.failed() < asked.size() ? asked[caught.failed()] : 0;
      failure.emplace(caught.what(), std::vector<bool>{}, failed, caught.point(), caught.interrupted());
    }
    for (std::size_t k = 0; k < asked.size(); ++k) {
      if (answered[k]) {
        values[asked[k]] = askedValues[k];
        finished[asked[k]] = true;
      }
    }
  }
  for (std::size_t i = 0; i < taken; ++i) {
    if (finished[i]) {
      countFinished(pointAt(i), values[i]);
    }
  }
  callsBeforeCheck_ = 0;  // the next single call looks at the limits afresh
  if (failure) {
    if (failure->interrupted()) {
      checkpoint();  // an objective that watches the time limit too ends at it
      throw RunStopped{Status::interrupted};
    }
    throw *failure;
  }
  if (bestValue_ <= target_) {
    throw RunStopped{Status::targetReached};
  }
  if (taken < count) {
    throw RunStopped{Status::evaluationLimit};
  }
}

void EvaluationGate::countFinished(std::span<const double> x, double f) {
  ++evaluations_;
  if (observer_ != nullptr) {
    (*observer_)(x, f, evaluations_);
  }
  if (f <= bestValue_) {
    std::copy(x.begin(), x.end(), bestPoint_.begin());
    bestValue_ = f;
    haveBest_ = true;
  }
}

// Entered before a call, when the countdown has run out or a stop was asked.
void EvaluationGate::checkLimits() {
  if (evaluations_ >= maxEvaluations_) {
    throw RunStopped{Status::evaluationLimit};
  }
  if (stop_.requested()) {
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
  if (sinceReading >= clockInterval) {
    slowSeen_ = true;
  }
  if (callsSinceReading == 0 || slowSeen_) {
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
