#pragma once

#include "minimizer/evaluation_gate.h"
#include "minimizer/iteration_reporter.h"
#include "minimizer/point.h"
#include "powell/minimize.hpp"

namespace powell {

// The model method: a derivative-free trust-region method on quadratic
// interpolation models (see model_method.cpp). Moves x in place to the best
// point found, calls the objective only inside the options' box, and reports
// each iteration.
MethodOutcome runModelMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report);

}  // namespace powell
