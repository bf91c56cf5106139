#pragma once

#include "minimizer/evaluation_gate.h"
#include "minimizer/iteration_reporter.h"
#include "minimizer/point.h"
#include "powell/minimize.hpp"

namespace powell {

// Runs the method that options name from x, moving x in place. Every
// objective call goes through f and every completed iteration through report.
MethodOutcome runMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report);

}  // namespace powell
