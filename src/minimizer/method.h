#pragma once

#include <cstdint>

#include "minimizer/evaluation_gate.h"
#include "minimizer/iteration_reporter.h"
#include "minimizer/point.h"
#include "powell/minimize.hpp"

namespace powell {

// How a method's own loop ended. A stop by a budget, the target or the stop
// request never arrives here: the gate throws RunStopped past the method.
struct MethodOutcome {
  std::int32_t iterations = 0;
  Status status = Status::maxIterations;
};

// The one signature every method has: it calls the objective only through
// f, moves x in place to its final point, reports each completed iteration
// through report, and reads its settings (eps, maxIter, step, bounds) from
// options. Budgets, the target, interrupts and the observers are the gate's
// business, so a method never looks at them.
using MethodEntry = MethodOutcome(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report);

// Runs the method that options name.
MethodOutcome runMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report);

}  // namespace powell
