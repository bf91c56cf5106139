#include <algorithm>
#include <cstddef>
#include <exception>
#include <new>
#include <span>
#include <vector>

#include "powell/minimize.h"
#include "powell/minimize.hpp"

namespace {

// The C status of a run that ran; the enumerators match one for one.
powell_status toCStatus(powell::Status status) {
  switch (status) {
    case powell::Status::converged:
      return POWELL_CONVERGED;
    case powell::Status::maxIterations:
      return POWELL_MAX_ITERATIONS;
    case powell::Status::stoppedByCallback:
      return POWELL_STOPPED_BY_CALLBACK;
    case powell::Status::evaluationLimit:
      return POWELL_EVALUATION_LIMIT;
    case powell::Status::timeLimit:
      return POWELL_TIME_LIMIT;
    case powell::Status::targetReached:
      return POWELL_TARGET_REACHED;
    case powell::Status::interrupted:
      return POWELL_INTERRUPTED;
  }
  return POWELL_INVALID_ARGUMENT;
}

}  // namespace

extern "C" POWELL_API powell_status powell_minimize(powell_objective objective, void* user, double* x, int32_t n,
                                                    double eps, int32_t max_iter, double step, powell_result* result) {
  if (objective == nullptr || x == nullptr || result == nullptr || n < 1) {
    return POWELL_INVALID_ARGUMENT;
  }
  powell::Options options;
  options.eps = eps;
  options.maxIter = max_iter;
  options.step = step;
  const auto callObjective = [objective, user](std::span<const double> point) {
    return objective(point.data(), static_cast<int32_t>(point.size()), user);
  };
  // No exception may cross into C: an allocation failure or a throwing C++
  // objective becomes a status, with x left as it was.
  try {
    const powell::Result run = powell::minimize(callObjective, std::vector<double>(x, x + n), options);
    std::copy(run.x.begin(), run.x.end(), x);
    result->f = run.f;
    result->evaluations = run.evaluations;
    result->iterations = run.iterations;
    result->status = toCStatus(run.status);
    return toCStatus(run.status);
  } catch (const std::bad_alloc&) {
    return POWELL_OUT_OF_MEMORY;
  } catch (...) {
    return POWELL_OBJECTIVE_FAILED;
  }
}

extern "C" POWELL_API const char* powell_status_message(int32_t status) {
  switch (status) {
    case POWELL_INVALID_ARGUMENT:
      return "invalid argument";
    case POWELL_OUT_OF_MEMORY:
      return "out of memory";
    case POWELL_OBJECTIVE_FAILED:
      return "the objective threw an exception";
    default:
      break;
  }
  if (status < POWELL_CONVERGED || status > POWELL_INTERRUPTED) {
    return "unknown status";
  }
  // The C++ messages are literals, so their data outlive every call.
  return powell::statusMessage(static_cast<powell::Status>(status)).data();
}
