#pragma once

#include <cstddef>

#include "minimizer/point.h"

namespace powell {

// x[i] = x[i] + alpha * d[i] for every index of d; the product is rounded
// before the sum, so results match on every build.
inline void addScaled(const Point& d, Point& x, double alpha) {
  for (std::size_t i = 0; i < d.size(); ++i) {
    x[i] = x[i] + alpha * d[i];
  }
}

}  // namespace powell
