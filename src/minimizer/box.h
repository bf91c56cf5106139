#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <utility>

#include "minimizer/point.h"
#include "powell/minimize.hpp"

namespace powell {

// The step lengths alpha for which p + alpha * dir stays inside a box, for a
// p inside it: alphaMin <= 0 <= alphaMax, infinite where nothing stops the line.
struct StepLimits {
  double alphaMin = -std::numeric_limits<double>::infinity();
  double alphaMax = std::numeric_limits<double>::infinity();
};

// The box lower <= x <= upper of Options::lower and Options::upper, with
// -infinity and infinity standing for a missing bound.
class Box {
 public:
  Box(const Options& options, std::size_t vars)
      : lower_(options.lower.empty() ? Point(vars, -std::numeric_limits<double>::infinity()) : options.lower),
        upper_(options.upper.empty() ? Point(vars, std::numeric_limits<double>::infinity()) : options.upper) {}
  Box(Point lower, Point upper) : lower_(std::move(lower)), upper_(std::move(upper)) {}

  // True when the options name bounds at all, even infinite ones.
  static bool given(const Options& options) { return !options.lower.empty() || !options.upper.empty(); }

  double lower(std::size_t i) const { return lower_[i]; }
  double upper(std::size_t i) const { return upper_[i]; }

  // The nearest value to v that coordinate i may take, so that a point built
  // by rounded arithmetic cannot stray outside the box.
  double clamp(std::size_t i, double v) const { return std::min(std::max(v, lower_[i]), upper_[i]); }

  StepLimits limitsAlong(std::span<const double> p, std::span<const double> dir) const {
    StepLimits limits;
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (dir[i] > 0.0) {
        limits.alphaMax = std::min(limits.alphaMax, (upper_[i] - p[i]) / dir[i]);
        limits.alphaMin = std::max(limits.alphaMin, (lower_[i] - p[i]) / dir[i]);
      } else if (dir[i] < 0.0) {
        limits.alphaMax = std::min(limits.alphaMax, (lower_[i] - p[i]) / dir[i]);
        limits.alphaMin = std::max(limits.alphaMin, (upper_[i] - p[i]) / dir[i]);
      }
    }
    return limits;
  }

 private:
  Point lower_;
  Point upper_;
};

}  // namespace powell
