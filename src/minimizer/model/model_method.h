#pragma once

#include "minimizer/method.h"
#include "minimizer/model/model_trace.h"

namespace powell {

// The model method: a derivative-free trust-region method on quadratic
// interpolation models (see model_method.cpp). Moves x to the best point
// found, calls the objective only inside the options' box, and reports each
// iteration.
// Declared through MethodEntry, the signature every method shares.
MethodEntry runModelMethod;

// The same run, each of its events handed to trace as it happens; for the
// benchmarks that study how a run went (bench/model_trace.cpp).
MethodOutcome runModelMethodTraced(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report,
                                   ModelTrace& trace);

}  // namespace powell
