#include "frontend/run.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/history.h"
#include "frontend/interrupt.h"
#include "frontend/output_error.h"
#include "frontend/run_output.h"
#include "frontend/run_settings.h"
#include "frontend/transcript.h"
#include "objective/objective_binding.h"
#include "powell/minimize.hpp"

namespace powell {
namespace {

// Bounds that do not fit the start point; reported like a bad option.
class BoundsError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Everything one run of the tool holds, from the converted command line on.
struct Run {
  const ToolOptions& tool;
  std::ostream& err;
  RunOutput& output;
  Options options;  // the tool's, with the trailing numbers and the callbacks added
  std::optional<RunSettings> settings;
  LoadedLibrary library;
  std::unique_ptr<HistoryFile> history;
  std::int32_t completedIterations = 0;
};

// The callbacks that report the run: iteration lines (a line that cannot be
// written ends the run) and, with --history, one row per evaluation.
void attachObservers(Run& run, const InterruptWatch& interrupts) {
  run.options.stopRequest = interrupts.request();
  run.options.onIteration = [&run](const IterationReport& report) {
    run.completedIterations = report.iteration;
    return run.output.iteration(report);
  };
  if (run.history != nullptr) {
    run.options.onEvaluation = [&run](std::span<const double> x, double f, std::int64_t evaluation) {
      run.history->write(evaluation, run.completedIterations, f, x);
    };
  }
}

// Closes the history of a finished run; the reason when it could not be
// written, so that the result is still reported beside it.
std::string closeHistory(Run& run) {
  if (run.history == nullptr) {
    return {};
  }
  try {
    run.history->close();
  } catch (const OutputError& failure) {
    return failure.what();
  }
  return {};
}

// Converts, loads, minimises and reports; throws on every failure before
// the run has finished. Returns the exit status.
int minimizeFromCommandLine(Run& run, int argc, const char* const* argv) {
  run.settings = parseRunSettings(argc, argv, run.options);
  const RunSettings& settings = *run.settings;
  try {
    checkBounds(settings.startPoint, run.options.lower, run.options.upper);
  } catch (const std::invalid_argument& mismatch) {
    throw BoundsError(mismatch.what());
  }
  if (!run.tool.historyPath.empty()) {
    run.history = std::make_unique<HistoryFile>(run.tool.historyPath, settings.startPoint.size());
  }
  run.output.banner(settings, run.options);
  const ObjectiveFn targetFunction = bindObjective(settings.dllPath, run.library);

  const InterruptWatch interrupts;
  attachObservers(run, interrupts);
  const auto started = std::chrono::steady_clock::now();
  const Result result = minimize(targetFunction, settings.startPoint, run.options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.output.checkIterations();
  const std::string historyFailure = closeHistory(run);
  run.output.outcome({settings, run.options, result, seconds, historyFailure});
  if (!historyFailure.empty()) {
    run.err << "powell: " << historyFailure << std::endl;
    return exitFailure;
  }
  return result.status == Status::interrupted ? interrupts.exitStatus() : exitSuccess;
}

// The run proper, after the options: the argument check, then everything
// under the one handler that turns a failure into its line.
int runWithOptions(const ToolOptions& options, int argc, const char* const* argv, std::ostream& out,
                   std::ostream& err) {
  const std::unique_ptr<RunOutput> output = makeRunOutput(options, out, err);
  Run run{options, err, *output, options.minimize, std::nullopt, LoadedLibrary(), nullptr, 0};
  if (argc < minimumArgumentCount) {
    writeArgumentCountError(err, argc);
    output->error("Not enough arguments! Received: " + std::to_string(argc), nullptr, run.options);
    return exitFailure;
  }
  const auto reportFailure = [&run](const std::string& message) {
    run.output.error(message, run.settings ? &*run.settings : nullptr, run.options);
  };
  int status = exitFailure;
  try {
    status = minimizeFromCommandLine(run, argc, argv);
  } catch (const BoundsError& mismatch) {
    err << "powell: " << mismatch.what() << std::endl;
    reportFailure(mismatch.what());
    status = exitUsage;
  } catch (const OutputError& failure) {
    err << "powell: " << failure.what() << std::endl;
    reportFailure(failure.what());
  } catch (const LoadError& failure) {
    writeRuntimeError(err, failure.what());
    if (options.verbose) {
      err << "Reason: " << failure.reason() << std::endl;
    }
    reportFailure(failure.what());
  } catch (const std::exception& failure) {
    writeRuntimeError(err, failure.what());
    reportFailure(failure.what());
  }
  run.history.reset();
  releaseObjective(run.library);
  return status;
}

// --help, --version and --list-methods: print and finish.
int writeInformation(const ToolOptions& options, std::ostream& out, std::ostream& err) {
  if (options.help) {
    out << helpText();
  } else if (options.version) {
    out << "powell " << POWELL_VERSION << '\n';
  } else {
    for (const Method method : allMethods) {
      out << methodName(method) << '\n';
    }
  }
  out.flush();
  try {
    checkWritten(out, "standard output");
  } catch (const OutputError& failure) {
    err << "powell: " << failure.what() << std::endl;
    return exitFailure;
  }
  return exitSuccess;
}

}  // namespace

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CommandLine commandLine;
  try {
    commandLine = parseCommandLine(argc, argv);
  } catch (const OptionError& mistake) {
    err << "powell: " << mistake.what() << " (see powell --help)" << std::endl;
    ToolOptions asked;
    asked.json = asksForJson(argc, argv);
    makeRunOutput(asked, out, err)->error(mistake.what(), nullptr, asked.minimize);
    return exitUsage;
  }
  const ToolOptions& options = commandLine.options;
  if (options.help || options.version || options.listMethods) {
    return writeInformation(options, out, err);
  }
  // The run's own arguments, the program name first, read as if no option
  // had been given: the count in the error line counts only these.
  std::vector<const char*> runArguments{argc > 0 ? argv[0] : "powell"};
  runArguments.insert(runArguments.end(), argv + commandLine.firstRunArgument, argv + argc);
  return runWithOptions(options, static_cast<int>(runArguments.size()), runArguments.data(), out, err);
}

}  // namespace powell
