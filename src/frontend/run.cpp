#include "frontend/run.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/history.h"
#include "frontend/interrupt.h"
#include "frontend/output_error.h"
#include "frontend/recorded_run.h"
#include "frontend/run_output.h"
#include "frontend/run_settings.h"
#include "frontend/transcript.h"
#include "objective/objective_binding.h"
#include "powell/minimize.hpp"

namespace powell {
namespace {

// Arguments that convert but do not fit together (bounds and the start, a
// file named twice, a history that is not this run's); reported like a bad
// option, before anything is written.
class MismatchError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// True when both paths name one existing file, however they are spelt.
bool sameFile(const std::string& first, const std::string& second) {
  std::error_code error;
  return std::filesystem::equivalent(first, second, error) && !error;
}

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
  RecordedRun recorded;          // --resume: where its rows end; their numbers are moved to options
  bool continuesHistory = false;  // --history names the --resume file: its rows are kept
  std::int64_t keptRows = 0;      // rows of that file that no call of this run has passed yet
};

// Hands each evaluation to the history file. When the file is the resumed
// one, a replayed call's row is already in it; the first call that does not
// repeat its row (a point the earlier run did not reach that way) cuts the
// file back to the rows before it, and every later row is written.
class HistoryRows {
 public:
  explicit HistoryRows(Run& run) : run_(run) {}

  void operator()(std::span<const double> x, double f, std::int64_t evaluation) {
    if (evaluation <= run_.keptRows) [[unlikely]] {
      if (repeatsRow(x, evaluation)) {
        return;
      }
      run_.history->cutTo(run_.recorded.rowStart(evaluation));
      run_.keptRows = 0;
    }
    run_.history->write(evaluation, run_.completedIterations, f, x);
  }

 private:
  // The gate replays a call whose point is the row's, bit for bit, so its
  // value is the row's too.
  bool repeatsRow(std::span<const double> x, std::int64_t evaluation) const {
    const double* row = run_.options.replayPoints.data() + static_cast<std::size_t>(evaluation - 1) * x.size();
    return std::memcmp(row, x.data(), x.size_bytes()) == 0;
  }

  Run& run_;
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
    run.options.onEvaluation = HistoryRows(run);
  }
}

// Closes the history of a finished run; the reason when it could not be
// written, so that the result is still reported beside it. A resumed file's
// rows beyond the calls of a run that ended sooner (a smaller budget, say)
// are not this run's and go; an interrupted run keeps them for the next
// --resume.
std::string closeHistory(Run& run, const Result& result) {
  if (run.history == nullptr) {
    return {};
  }
  try {
    if (run.keptRows > result.evaluations && result.status != Status::interrupted) {
      run.history->cutTo(run.recorded.rowStart(result.evaluations + 1));
    }
    run.history->close();
  } catch (const OutputError& failure) {
    return failure.what();
  }
  return {};
}

// Everything that can be known wrong before the banner: the bounds, a
// history that would overwrite the library, and the resumed history, which
// is read here and handed to the minimiser as records to replay.
void checkArguments(Run& run) {
  const RunSettings& settings = *run.settings;
  try {
    checkBounds(settings.startPoint, run.options.lower, run.options.upper);
  } catch (const std::invalid_argument& mismatch) {
    throw MismatchError(mismatch.what());
  }
  const std::string& historyPath = run.tool.historyPath;
  if (!historyPath.empty() && sameFile(historyPath, settings.dllPath)) {
    throw MismatchError("--history " + historyPath + " is the objective library itself");
  }
  if (run.tool.resumePath.empty()) {
    return;
  }
  try {
    run.recorded = readRecordedRun(run.tool.resumePath, settings.startPoint);
  } catch (const ResumeError& refusal) {
    throw MismatchError(refusal.what());
  }
  run.options.replayPoints = std::move(run.recorded.points);
  run.options.replayValues = std::move(run.recorded.values);
  run.continuesHistory = !historyPath.empty() && sameFile(historyPath, run.tool.resumePath);
}

// Opened only once the library has loaded, so that a run that cannot start
// destroys no earlier history.
void openHistory(Run& run) {
  if (run.tool.historyPath.empty()) {
    return;
  }
  if (run.continuesHistory) {
    run.keptRows = static_cast<std::int64_t>(run.options.replayValues.size());
    const std::uint64_t kept = run.recorded.rowStart(run.keptRows + 1);
    run.history = std::make_unique<HistoryFile>(run.tool.historyPath, HistoryFile::KeptBytes{kept});
  } else {
    run.history = std::make_unique<HistoryFile>(run.tool.historyPath, run.settings->startPoint.size());
  }
}

// Converts, loads, minimises and reports; throws on every failure before
// the run has finished. Returns the exit status.
int minimizeFromCommandLine(Run& run, int argc, const char* const* argv) {
  run.settings = parseRunSettings(argc, argv, run.options);
  const RunSettings& settings = *run.settings;
  checkArguments(run);
  run.output.banner(settings, run.options);
  const ObjectiveFn targetFunction = bindObjective(settings.dllPath, run.library);
  openHistory(run);

  const InterruptWatch interrupts;
  attachObservers(run, interrupts);
  const auto started = std::chrono::steady_clock::now();
  const Result result = minimize(targetFunction, settings.startPoint, run.options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.output.checkIterations();
  const std::string historyFailure = closeHistory(run, result);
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
  Run run{options, err, *output, options.minimize, std::nullopt, LoadedLibrary(), nullptr, 0, {}, false, 0};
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
  } catch (const MismatchError& mismatch) {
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
    // The objective's own exceptions too: the run ends like any failure,
    // with the history written up to the last call that returned.
    writeRuntimeError(err, failure.what());
    reportFailure(failure.what());
  } catch (...) {
    const char* message = "the objective threw an exception that is not a std::exception";
    writeRuntimeError(err, message);
    reportFailure(message);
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
