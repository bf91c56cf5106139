#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>

#include "minimizer/point.h"
#include "powell/minimize.hpp"

namespace powell {

// Thrown by the gate to end a run early; only minimize() catches it, so no
// method needs to know about budgets or interrupts.
struct RunStopped {
  Status status;
};

// The one door through which every method calls the objective. It counts
// the calls, enforces the budgets, the target and the stop request, keeps
// the best point seen and feeds the evaluation observer.
class EvaluationGate {
 public:
  EvaluationGate(ObjectiveRef objective, const Options& options, std::size_t vars);

  double operator()(std::span<const double> x) {
    if (evaluations_ >= maxEvaluations_ || stopRequested() || pastDeadline()) [[unlikely]] {
      throw RunStopped{stopStatus()};
    }
    const double f = objective_(x);
    ++evaluations_;
    // NaN is never best once anything else has been seen; the first value
    // is kept whatever it is, so there is always a point to report.
    if (f < bestValue_ || !(bestValue_ <= std::numeric_limits<double>::infinity())) {
      keepBest(x, f);
    }
    if (observer_ != nullptr) {
      (*observer_)(x, f, evaluations_);
    }
    if (f <= target_) [[unlikely]] {
      throw RunStopped{Status::targetReached};
    }
    return f;
  }

  std::int64_t evaluations() const { return evaluations_; }
  bool hasBest() const { return evaluations_ > 0; }
  const Point& bestPoint() const { return bestPoint_; }
  double bestValue() const { return bestValue_; }

 private:
  using Clock = std::chrono::steady_clock;
  using Observer = std::function<void(std::span<const double>, double, std::int64_t)>;

  bool stopRequested() const {
    return stopRequest_ != nullptr && stopRequest_->load(std::memory_order_relaxed) != 0;
  }
  bool pastDeadline() const { return timed_ && Clock::now() >= deadline_; }
  Status stopStatus() const;
  void keepBest(std::span<const double> x, double f);

  ObjectiveRef objective_;
  std::int64_t evaluations_ = 0;
  std::int64_t maxEvaluations_;
  double target_;
  const std::atomic<int>* stopRequest_;
  bool timed_;
  Clock::time_point deadline_{};
  const Observer* observer_;
  Point bestPoint_;
  double bestValue_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace powell
