#pragma once

#include <cstdint>
#include <string>

#include "objective/dynamic_library.h"
#include "objective/point.h"

namespace powell {

// The call form of the user's targetFunction.
using ObjectiveFn = double (*)(const double* x, std::int32_t n);

// The bound objective; null until bindObjective succeeds, never reset.
extern ObjectiveFn objective;

// Loads dllPath into library and binds its targetFunction to objective.
// The library is stored before the lookup, so a missing symbol still leaves
// it for the caller to release. Throws std::runtime_error on either failure.
void bindObjective(const std::string& dllPath, LoadedLibrary& library);

// Returns the objective at x, or 0.0 while no objective is bound.
double evaluate(const Point& x);

// Releases the library bound by bindObjective.
void releaseObjective(LoadedLibrary& library);

}  // namespace powell
