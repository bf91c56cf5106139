#include "minimizer/method.h"

#include <algorithm>

#include "minimizer/basic/direction_set.h"
#include "minimizer/model/model_method.h"

namespace powell {
namespace {

// A method's entry, and whether entryOf knows the method at all: a flag
// rather than a test of the pointer, which some builds (the sanitizers')
// cannot compare at compile time.
struct Dispatch {
  bool known;
  MethodEntry* run;
};

// Each method's entry; a method missing here fails the check below at
// compile time rather than a run at run time.
constexpr Dispatch entryOf(Method method) {
  switch (method) {
    case Method::basic:
      return {true, &runDirectionSet};
    case Method::model:
      return {true, &runModelMethod};
  }
  return {false, nullptr};
}

static_assert(std::ranges::all_of(allMethods, [](Method method) { return entryOf(method).known; }),
              "every method in allMethods needs a case in entryOf");

}  // namespace

MethodOutcome runMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report) {
  return entryOf(options.method).run(f, x, options, report);
}

}  // namespace powell
