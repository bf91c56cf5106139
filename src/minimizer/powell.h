#pragma once

#include <cstdint>

#include "minimizer/box.h"
#include "minimizer/evaluation_gate.h"
#include "minimizer/iteration_reporter.h"
#include "minimizer/point.h"

namespace powell {

// Powell's conjugate-direction method in its basic form: minimises along each
// direction in turn and along the iteration's displacement, then drops the
// oldest direction for the displacement. Moves x in place, reports each
// completed iteration, and stops when F changes by less than eps over an
// iteration, after maxIter iterations, or when the report asks it to.
// Within a box (x inside it), every line search keeps to the part of its
// line inside the box; without one the searches are unconstrained. The
// directions are renewed as without bounds, so a displacement that a bound
// then blocks can take the place of a coordinate direction and the search
// may end on the boundary short of the constrained minimum.
MethodOutcome runPowell(EvaluationGate& f, Point& x, double eps, std::int32_t maxIter, double step,
                        IterationReporter& report, const Box* box = nullptr);

}  // namespace powell
