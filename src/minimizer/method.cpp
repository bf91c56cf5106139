#include "minimizer/method.h"

#include "minimizer/box.h"
#include "minimizer/model_method.h"
#include "minimizer/powell.h"

namespace powell {
namespace {

// The basic method, within the box when the options give bounds; without
// them it runs exactly the unconstrained searches.
MethodOutcome runBasic(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report) {
  if (!Box::given(options)) {
    return runPowell(f, x, options.eps, options.maxIter, options.step, report);
  }
  const Box box(options, x.size());
  return runPowell(f, x, options.eps, options.maxIter, options.step, report, &box);
}

}  // namespace

MethodOutcome runMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report) {
  switch (options.method) {
    case Method::basic:
      return runBasic(f, x, options, report);
    case Method::model:
      return runModelMethod(f, x, options, report);
  }
  return runBasic(f, x, options, report);
}

}  // namespace powell
