#pragma once

#include <iosfwd>

#include "frontend/run_settings.h"
#include "objective/objective_binding.h"
#include "powell/minimize.hpp"

namespace powell {

// Exit status of a run that finished, converged or not.
inline constexpr int exitSuccess = 0;
// Exit status of a short command line or a run that ended with an error line.
inline constexpr int exitFailure = 1;

// The whole tool: converts the command line, prints the banner, binds the
// objective, minimises, prints the result block and releases the library.
// Failures become one line on err. Returns the process exit status.
// The minimisation stage of a run: targetFunction from the settings' start
// point with their eps, maxIter and step, one iteration line per iteration
// on out. The result's f is the value the result block shows.
Result minimizeTarget(ObjectiveFn targetFunction, const RunSettings& settings, std::ostream& out);

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace powell
