#include "minimizer/method.h"

#include "minimizer/powell.h"

namespace powell {

MethodOutcome runMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report) {
  switch (options.method) {
    case Method::basic:
      return runPowell(f, x, options.eps, options.maxIter, options.step, report);
  }
  return runPowell(f, x, options.eps, options.maxIter, options.step, report);
}

}  // namespace powell
