#include "frontend/run.h"

#include <exception>
#include <span>

#include "frontend/run_settings.h"
#include "frontend/transcript.h"
#include "objective/objective_binding.h"
#include "powell/minimize.hpp"

namespace powell {

Result minimizeTarget(ObjectiveFn targetFunction, const RunSettings& settings, std::ostream& out) {
  Options options;
  options.eps = settings.eps;
  options.maxIter = settings.maxIter;
  options.step = settings.step;
  options.onIteration = [&out](const IterationReport& report) {
    writeIterationLine(out, report.iteration, report.f, report.delta);
    return Control::proceed;
  };
  return minimize(targetFunction, settings.startPoint, options);
}

namespace {

// Everything between the argument check and the release of the library.
void minimizeFromCommandLine(int argc, const char* const* argv, LoadedLibrary& library, std::ostream& out) {
  const RunSettings settings = parseRunSettings(argc, argv);
  writeBanner(out, settings);
  const ObjectiveFn targetFunction = bindObjective(settings.dllPath, library);
  const Result result = minimizeTarget(targetFunction, settings, out);
  writeResultBlock(out, result.status, result.x, result.f, result.iterations);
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
    minimizeFromCommandLine(argc, argv, library, out);
  } catch (const std::exception& failure) {
    writeRuntimeError(err, failure.what());
    status = exitFailure;
  }
  releaseObjective(library);
  return status;
}

}  // namespace powell
