#pragma once

#include <cstdint>
#include <iosfwd>

#include "objective/point.h"

namespace powell {

// How a run of the direction-set iteration ended.
struct PowellOutcome {
  std::int32_t iterations = 0;  // completed iterations
  bool converged = false;       // true only when the tolerance test stopped the run
};

// Powell's conjugate-direction method in its basic form: minimises along each
// direction in turn and along the iteration's displacement, then drops the
// oldest direction for the displacement. Moves x in place, writes one
// iteration line to progress per completed iteration, and stops when F
// changes by less than eps over an iteration or after maxIter iterations.
PowellOutcome runPowell(Point& x, double eps, std::int32_t maxIter, double step, std::ostream& progress);

}  // namespace powell
