// This file is the C API's definition: its functions are exported.
#define POWELL_BUILDING_LIBRARY

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <new>
#include <span>
#include <vector>

#include "powell/minimize.h"
#include "powell/minimize.hpp"

namespace {

// The C statuses of runs that ran are the C++ ones, in the same order, so a
// cast converts them; these keep the two lists from drifting apart.
static_assert(static_cast<int>(powell::Status::converged) == POWELL_CONVERGED);
static_assert(static_cast<int>(powell::Status::maxIterations) == POWELL_MAX_ITERATIONS);
static_assert(static_cast<int>(powell::Status::stoppedByCallback) == POWELL_STOPPED_BY_CALLBACK);
static_assert(static_cast<int>(powell::Status::evaluationLimit) == POWELL_EVALUATION_LIMIT);
static_assert(static_cast<int>(powell::Status::timeLimit) == POWELL_TIME_LIMIT);
static_assert(static_cast<int>(powell::Status::targetReached) == POWELL_TARGET_REACHED);
static_assert(static_cast<int>(powell::Status::interrupted) == POWELL_INTERRUPTED);

powell_status toCStatus(powell::Status status) { return static_cast<powell_status>(status); }

// Each C method number and the method it names. A number indexes
// allMethods, so a method added to one list and not the other, or in
// another place, fails to compile here.
struct MethodNumber {
  powell_method number;
  powell::Method method;
};
constexpr MethodNumber methodNumbers[] = {
    {POWELL_METHOD_BASIC, powell::Method::basic},
    {POWELL_METHOD_MODEL, powell::Method::model},
};
static_assert(std::size(methodNumbers) == std::size(powell::allMethods), "one C method number per method");
static_assert(std::ranges::all_of(methodNumbers, [](MethodNumber entry) {
                return static_cast<std::size_t>(entry.number) < std::size(powell::allMethods) &&
                       powell::allMethods[entry.number] == entry.method;
              }),
              "a C method number must be its method's index in allMethods");

// The C++ options of a C caller's settings; false for an unknown method.
bool toOptions(const powell_options& settings, int32_t n, powell::Options& options) {
  options.eps = settings.eps;
  options.maxIter = settings.max_iter;
  options.step = settings.step;
  if (settings.method < 0 || settings.method >= static_cast<int32_t>(std::size(powell::allMethods))) {
    return false;
  }
  options.method = powell::allMethods[settings.method];
  options.maxEvaluations = settings.max_evaluations;
  options.maxSeconds = settings.max_seconds;
  options.target = settings.target;
  const auto count = static_cast<std::size_t>(n);
  if (settings.lower != nullptr) {
    options.lower.assign(settings.lower, settings.lower + count);
  }
  if (settings.upper != nullptr) {
    options.upper.assign(settings.upper, settings.upper + count);
  }
  return true;
}

}  // namespace

extern "C" POWELL_API void powell_options_init(powell_options* options) {
  if (options == nullptr) {
    return;
  }
  const powell::Options defaults;
  options->eps = defaults.eps;
  options->max_iter = defaults.maxIter;
  options->step = defaults.step;
  options->method = POWELL_METHOD_BASIC;
  options->max_evaluations = defaults.maxEvaluations;
  options->max_seconds = defaults.maxSeconds;
  options->target = defaults.target;
  options->lower = nullptr;
  options->upper = nullptr;
}

extern "C" POWELL_API powell_status powell_minimize(powell_objective objective, void* user, double* x, int32_t n,
                                                    double eps, int32_t max_iter, double step, powell_result* result) {
  powell_options options;
  powell_options_init(&options);
  options.eps = eps;
  options.max_iter = max_iter;
  options.step = step;
  return powell_minimize_with(objective, user, x, n, &options, result);
}

extern "C" POWELL_API powell_status powell_minimize_with(powell_objective objective, void* user, double* x, int32_t n,
                                                         const powell_options* settings, powell_result* result) {
  if (objective == nullptr || x == nullptr || result == nullptr || n < 1) {
    return POWELL_INVALID_ARGUMENT;
  }
  powell_options defaults;
  powell_options_init(&defaults);
  const auto callObjective = [objective, user](std::span<const double> point) {
    return objective(point.data(), static_cast<int32_t>(point.size()), user);
  };
  // No exception may cross into C: an allocation failure or a throwing C++
  // objective becomes a status, with x left as it was.
  try {
    powell::Options options;
    if (!toOptions(settings != nullptr ? *settings : defaults, n, options)) {
      return POWELL_INVALID_ARGUMENT;
    }
    const powell::Result run = powell::minimize(callObjective, std::vector<double>(x, x + n), options);
    std::copy(run.x.begin(), run.x.end(), x);
    result->f = run.f;
    result->evaluations = run.evaluations;
    result->iterations = run.iterations;
    result->status = toCStatus(run.status);
    return toCStatus(run.status);
  } catch (const std::invalid_argument&) {
    return POWELL_INVALID_ARGUMENT;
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
