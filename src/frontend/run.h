#pragma once

#include <iosfwd>


namespace powell {

// Exit status of a run that finished, converged or not.
inline constexpr int exitSuccess = 0;
// Exit status of a short command line or a run that ended with an error line.
inline constexpr int exitFailure = 1;
// Exit status of a misspelt or malformed option, or bounds that do not fit.
inline constexpr int exitUsage = 2;

// The whole tool: reads the options, converts the command line, prints the
// banner, binds the objective, minimises, prints the result block (or the
// JSON object) and releases the library. Failures become one line on err.
// Returns the process exit status. outDescriptor is the descriptor behind
// out, for a report the process makes as the objective ends it.
int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, int outDescriptor = 1);

}  // namespace powell
