#include "minimizer/method.h"

#include <stdexcept>

#include "minimizer/powell.h"

namespace powell {

MethodOutcome runMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report) {
  switch (options.method) {
    case Method::basic:
      return runPowell(f, x, options.eps, options.maxIter, options.step, report);
    case Method::model:
      throw std::invalid_argument("the model method is not available yet");
  }
  return runPowell(f, x, options.eps, options.maxIter, options.step, report);
}

}  // namespace powell
