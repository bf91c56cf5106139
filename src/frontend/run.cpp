#include "frontend/run.h"

#include <exception>

#include "frontend/run_settings.h"
#include "frontend/transcript.h"
#include "minimizer/powell.h"
#include "objective/objective_binding.h"

namespace powell {
namespace {

// Everything between the argument check and the release of the library.
void minimize(int argc, const char* const* argv, LoadedLibrary& library, std::ostream& out) {
  const RunSettings settings = parseRunSettings(argc, argv);
  writeBanner(out, settings);
  bindObjective(settings.dllPath, library);
  Point x = settings.startPoint;
  const PowellOutcome outcome = runPowell(x, settings.eps, settings.maxIter, settings.step, out);
  const double fFinal = evaluate(x);
  writeResultBlock(out, outcome.converged, x, fFinal, outcome.iterations);
}

}  // namespace

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc < minimumArgumentCount) {
    writeArgumentCountError(err, argc);
    return exitFailure;
  }
  LoadedLibrary library;
  int status = exitSuccess;
  try {
    minimize(argc, argv, library, out);
  } catch (const std::exception& failure) {
    writeRuntimeError(err, failure.what());
    status = exitFailure;
  }
  releaseObjective(library);
  return status;
}

}  // namespace powell
