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
#include "frontend/json_output.h"
#include "frontend/output_error.h"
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

// Throws OutputError when a write to out has failed, with the system's
// reason from the write that failed.
void checkWritten(std::ostream& out, const char* name) {
  if (!out) {
    const int error = errno;
    throw OutputError(std::string("could not write ") + name + ": " +
                      (error != 0 ? std::strerror(error) : "write error"));
  }
}

// Everything one run of the tool holds, from the converted command line on.
struct Run {
  const ToolOptions& options;
  std::ostream& out;
  std::ostream& err;
  std::optional<RunSettings> settings;
  LoadedLibrary library;
  std::unique_ptr<HistoryFile> history;
  std::int32_t completedIterations = 0;

  // Where the iteration lines go: stdout for the transcript, stderr with
  // --progress, nowhere with --json alone.
  std::ostream* progress() const {
    if (options.progress) {
      return &err;
    }
    return options.json ? nullptr : &out;
  }
};

// The iteration callback of the tool: the count for --history, and the
// iteration line where it goes; a line that cannot be written ends the run.
std::function<Control(const IterationReport&)> iterationLines(Run& run) {
  std::ostream* progress = run.progress();
  return [&run, progress](const IterationReport& report) {
    run.completedIterations = report.iteration;
    if (progress == nullptr) {
      return Control::proceed;
    }
    writeIterationLine(*progress, report.iteration, report.f, report.delta);
    return *progress ? Control::proceed : Control::stop;
  };
}

Options runOptions(Run& run, const InterruptWatch& interrupts) {
  Options options;
  options.maxEvaluations = run.options.maxEvaluations;
  options.maxSeconds = run.options.maxSeconds;
  options.target = run.options.target;
  options.method = run.options.method;
  options.lower = run.options.lower;
  options.upper = run.options.upper;
  options.stopRequest = interrupts.request();
  options.onIteration = iterationLines(run);
  if (run.history != nullptr) {
    options.onEvaluation = [&run](std::span<const double> x, double f, std::int64_t evaluation) {
      run.history->write(evaluation, run.completedIterations, f, x);
    };
  }
  return options;
}

void writeOutcome(Run& run, const Result& result, double seconds) {
  if (run.options.json) {
    const std::string message(statusMessage(result.status));
    writeJsonReport(run.out, {jsonStatusName(result.status), message, &*run.settings, run.options.method, &result,
                              seconds});
  } else {
    writeResultBlock(run.out, result.status, result.x, result.f, result.iterations);
  }
  run.out.flush();
  checkWritten(run.out, "standard output");
}

// Converts, loads, minimises and reports; throws on every failure.
// Returns the exit status of a run that finished.
int minimizeFromCommandLine(Run& run, int argc, const char* const* argv) {
  run.settings = parseRunSettings(argc, argv);
  const RunSettings& settings = *run.settings;
  try {
    checkBounds(settings.startPoint, run.options.lower, run.options.upper);
  } catch (const std::invalid_argument& mismatch) {
    throw BoundsError(mismatch.what());
  }
  if (!run.options.historyPath.empty()) {
    run.history = std::make_unique<HistoryFile>(run.options.historyPath, settings.startPoint.size());
  }
  if (!run.options.json) {
    writeBanner(run.out, settings);
    checkWritten(run.out, "standard output");
  }
  const ObjectiveFn targetFunction = bindObjective(settings.dllPath, run.library);

  const InterruptWatch interrupts;
  const auto started = std::chrono::steady_clock::now();
  const Result result = minimizeTarget(targetFunction, settings, runOptions(run, interrupts));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (std::ostream* progress = run.progress()) {
    checkWritten(*progress, progress == &run.out ? "standard output" : "standard error");
  }
  if (run.history != nullptr) {
    run.history->close();
  }
  writeOutcome(run, result, seconds);
  return result.status == Status::interrupted ? interrupts.exitStatus() : exitSuccess;
}

// The --json object for a run that failed, besides the usual stderr line.
void writeJsonError(Run& run, const std::string& message) {
  if (run.options.json) {
    writeJsonReport(run.out, {"error", message, run.settings ? &*run.settings : nullptr, run.options.method,
                              nullptr, 0.0});
  }
}

// The run proper, after the options: the argument check, then everything
// under the one handler that turns a failure into its line.
int runWithOptions(const ToolOptions& options, int argc, const char* const* argv, std::ostream& out,
                   std::ostream& err) {
  Run run{options, out, err, std::nullopt, LoadedLibrary(), nullptr, 0};
  if (argc < minimumArgumentCount) {
    writeArgumentCountError(err, argc);
    writeJsonError(run, "Not enough arguments! Received: " + std::to_string(argc));
    return exitFailure;
  }
  int status = exitFailure;
  try {
    status = minimizeFromCommandLine(run, argc, argv);
  } catch (const BoundsError& mismatch) {
    err << "powell: " << mismatch.what() << std::endl;
    writeJsonError(run, mismatch.what());
    status = exitUsage;
  } catch (const OutputError& failure) {
    err << "powell: " << failure.what() << std::endl;
  } catch (const LoadError& failure) {
    writeRuntimeError(err, failure.what());
    if (options.verbose) {
      err << "Reason: " << failure.reason() << std::endl;
    }
    writeJsonError(run, failure.what());
  } catch (const std::exception& failure) {
    writeRuntimeError(err, failure.what());
    writeJsonError(run, failure.what());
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

Options transcriptOptions(std::ostream& progress) {
  Options options;
  options.onIteration = [&progress](const IterationReport& report) {
    writeIterationLine(progress, report.iteration, report.f, report.delta);
    return Control::proceed;
  };
  return options;
}

Result minimizeTarget(ObjectiveFn targetFunction, const RunSettings& settings, Options options) {
  options.eps = settings.eps;
  options.maxIter = settings.maxIter;
  options.step = settings.step;
  return minimize(targetFunction, settings.startPoint, options);
}

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CommandLine commandLine;
  try {
    commandLine = parseCommandLine(argc, argv);
  } catch (const OptionError& mistake) {
    err << "powell: " << mistake.what() << " (see powell --help)" << std::endl;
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
