#include "minimizer/method.h"

#include <algorithm>

#include "minimizer/basic/direction_set.h"
#include "minimizer/model/model_method.h"

namespace powell {
namespace {

// Each method's entry; a method missing here fails the check below at
// compile time rather than a run at run time.
constexpr MethodEntry* entryOf(Method method) {
  switch (method) {
    case Method::basic:
      return &runDirectionSet;
    case Method::model:
      return &runModelMethod;
  }
  return nullptr;
}

static_assert(std::ranges::all_of(allMethods, [](Method method) { return entryOf(method) != nullptr; }),
              "every method in allMethods needs a case in entryOf");

}  // namespace

MethodOutcome runMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report) {
  return entryOf(options.method)(f, x, options, report);
}

}  // namespace powell
