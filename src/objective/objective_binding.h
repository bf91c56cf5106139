#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "objective/dynamic_library.h"

namespace powell {

// The call form of the user's targetFunction.
using ObjectiveFn = double (*)(const double* x, std::int32_t n);

// Loads dllPath into library and returns its targetFunction. The library is
// stored before the lookup, so a missing symbol still leaves it for the
// caller to release. Throws std::runtime_error on either failure.
ObjectiveFn bindObjective(const std::string& dllPath, LoadedLibrary& library);

// Returns objective at x, passing x's own storage; 0.0 for a null objective.
inline double evaluate(ObjectiveFn objective, std::span<const double> x) {
  if (objective == nullptr) {
    return 0.0;
  }
  return objective(x.data(), static_cast<std::int32_t>(x.size()));
}

// Releases the library bound by bindObjective.
void releaseObjective(LoadedLibrary& library);

}  // namespace powell
