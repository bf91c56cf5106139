#pragma once

#include <cstdint>
#include <string>

#include "objective/dynamic_library.h"

namespace powell {

// The call form of the user's targetFunction.
using ObjectiveFn = double (*)(const double* x, std::int32_t n);

// Loads dllPath into library and returns its targetFunction, never null. The library is
// stored before the lookup, so a missing symbol still leaves it for the
// caller to release. Throws std::runtime_error on either failure.
ObjectiveFn bindObjective(const std::string& dllPath, LoadedLibrary& library);

// Releases the library bound by bindObjective.
void releaseObjective(LoadedLibrary& library);

}  // namespace powell
