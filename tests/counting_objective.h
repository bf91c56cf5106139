#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "minimizer/evaluation_gate.h"
#include "powell/minimize.hpp"

namespace powell::testing {

// An in-process objective that counts the calls reaching it, with a gate of
// default options over it for tests that drive one method or line search.
class CountingObjective {
 public:
  using Function = double (*)(const double* x, std::int32_t n);

  explicit CountingObjective(Function function, std::size_t vars = 2)
      : function_(function), start_(vars, 0.0), gate_(*this, defaultOptions(), start_) {}
  CountingObjective(const CountingObjective&) = delete;
  CountingObjective& operator=(const CountingObjective&) = delete;

  double operator()(std::span<const double> x) {
    ++calls_;
    return function_(x.data(), static_cast<std::int32_t>(x.size()));
  }

  EvaluationGate& gate() { return gate_; }
  long calls() const { return calls_; }

 private:
  static const Options& defaultOptions() {
    static const Options options;
    return options;
  }

  Function function_;
  long calls_ = 0;
  std::vector<double> start_;  // the gate's fallback point, sized for the tests' points
  EvaluationGate gate_;
};

// (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1, the objective of the worked example.
inline double tiltedBowl(const double* x, std::int32_t) {
  const double u = x[0] - 1.0;
  const double v = x[1] + 2.0;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
}

}  // namespace powell::testing
