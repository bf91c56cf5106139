#pragma once

#include <cstdint>

#include "minimizer/evaluation_gate.h"
#include "minimizer/point.h"
#include "powell/minimize.hpp"

namespace powell {

// Hands each completed iteration to the caller's callback and remembers how
// many there were, so a run stopped by the gate still knows its count.
class IterationReporter {
 public:
  IterationReporter(const Options& options, const EvaluationGate& gate)
      : callback_(options.onIteration ? &options.onIteration : nullptr), gate_(gate) {}

  Control operator()(std::int32_t iteration, double f, double delta, const Point& x) {
    completed_ = iteration;
    if (callback_ == nullptr) {
      return Control::proceed;
    }
    return (*callback_)(IterationReport{iteration, f, delta, x, gate_.evaluations()});
  }

  std::int32_t completed() const { return completed_; }

 private:
  const std::function<Control(const IterationReport&)>* callback_;
  const EvaluationGate& gate_;
  std::int32_t completed_ = 0;
};

}  // namespace powell
