#pragma once

#include <cstdint>

#include "objective/objective_binding.h"

namespace powell::testing {

// Binds an in-process function as the objective for one test and counts
// the calls that reach it; the objective is unbound again afterwards.
class CountingObjective {
 public:
  using Function = double (*)(const double* x, std::int32_t n);

  explicit CountingObjective(Function function) {
    inner_ = function;
    calls_ = 0;
    objective = &countedCall;
  }
  CountingObjective(const CountingObjective&) = delete;
  CountingObjective& operator=(const CountingObjective&) = delete;
  ~CountingObjective() { objective = nullptr; }

  long calls() const { return calls_; }

 private:
  static double countedCall(const double* x, std::int32_t n) {
    ++calls_;
    return inner_(x, n);
  }

  static inline Function inner_ = nullptr;
  static inline long calls_ = 0;
};

// (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1, the objective of the worked example.
inline double tiltedBowl(const double* x, std::int32_t) {
  const double u = x[0] - 1.0;
  const double v = x[1] + 2.0;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
}

}  // namespace powell::testing
