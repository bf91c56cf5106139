#include "frontend/run.h"

#include <algorithm>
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
#include "frontend/crash_report.h"
#include "frontend/history.h"
#include "frontend/history_identity.h"
#include "frontend/number_text.h"
#include "frontend/interrupt.h"
#include "frontend/json_output.h"
#include "frontend/objective_identity.h"
#include "frontend/output_error.h"
#include "frontend/pending_journal.h"
#include "frontend/recorded_run.h"
#include "frontend/run_output.h"
#include "frontend/run_settings.h"
#include "frontend/transcript.h"
#include "objective/objective_binding.h"
#include "objective/process_objective.h"
#include "minimizer/run_watch.h"
#include "minimizer/stop_request.h"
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

// The best point a failed run had found, in the form the crash report
// gives it too: round-trip numbers, the coordinates ready to be typed as a
// new start.
void writeBestSoFar(std::ostream& err, const Result& seen) {
  err << "powell: best so far, after " << seen.evaluations << " evaluations: f = " << roundTripText(seen.f)
      << " at x =";
  for (const double coordinate : seen.x) {
    err << ' ' << roundTripText(coordinate);
  }
  err << std::endl;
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
  std::unique_ptr<PendingJournal> pending;  // --history with child processes: FILE.pending
  std::uint64_t carriedPending = 0;  // the resumed FILE.pending's bytes this run keeps in it
  std::int32_t completedIterations = 0;
  RecordedRun recorded;           // --resume: its rows; their numbers are moved to options
  std::vector<std::string> recordedBuilds;  // the objective builds the --resume file names
  bool continuesHistory = false;  // --history names the --resume file: its rows are kept
  RunWatch watch;                 // what the run has seen, for a report when the objective fails
  bool minimizing = false;        // a failure now comes from inside the run
  std::chrono::steady_clock::time_point started{};
  int outDescriptor = 1;          // behind the tool's standard output
  bool historyFailed = false;     // rows may be missing from the history: its journal stays
  bool reachedResult = false;     // the run ended by its own rules, not a failure or an interrupt
};

// Hands each evaluation to the history file. Continuing the resumed file,
// the calls that repeat its last run's rows in order are in it already, and
// the rows after them continue that run. The first call that does not
// repeat its row makes this run one of its own: its rows, the repeated
// ones too, follow every earlier row, numbered from 1. Nothing in the file
// is ever cut or rewritten.
class HistoryRows {
 public:
  explicit HistoryRows(Run& run)
      : run_(run),
        lastRunRows_(run.continuesHistory
                         ? static_cast<std::int64_t>(run.options.replayValues.size() - run.options.replayFrom)
                         : 0),
        repeating_(run.continuesHistory) {}

  void operator()(std::span<const double> x, double f, std::int64_t evaluation) {
    if (repeating_) [[unlikely]] {
      if (evaluation <= lastRunRows_) {
        if (repeatsRow(x, evaluation)) {
          repeatedIterations_.push_back(run_.completedIterations);
          return;
        }
        writeRepeatedRows(evaluation - 1);
      }
      repeating_ = false;
    }
    run_.history->write(evaluation, run_.completedIterations, f, x);
  }

 private:
  std::span<const double> recordedPoint(std::int64_t evaluation, std::size_t vars) const {
    const std::size_t row = run_.options.replayFrom + static_cast<std::size_t>(evaluation - 1);
    return std::span<const double>(run_.options.replayPoints).subspan(row * vars, vars);
  }

  // The gate replays a call whose point is the row's, bit for bit, so its
  // value is the row's too.
  bool repeatsRow(std::span<const double> x, std::int64_t evaluation) const {
    return std::memcmp(recordedPoint(evaluation, x.size()).data(), x.data(), x.size_bytes()) == 0;
  }

  void writeRepeatedRows(std::int64_t count) {
    const std::size_t vars = run_.settings->startPoint.size();
    for (std::int64_t evaluation = 1; evaluation <= count; ++evaluation) {
      const double f = run_.options.replayValues[run_.options.replayFrom + static_cast<std::size_t>(evaluation - 1)];
      run_.history->write(evaluation, repeatedIterations_[static_cast<std::size_t>(evaluation - 1)], f,
                          recordedPoint(evaluation, vars));
    }
  }

  Run& run_;
  std::int64_t lastRunRows_;
  bool repeating_;
  std::vector<std::int32_t> repeatedIterations_;  // this run's iteration count at each repeated row
};

// The callbacks that report the run: iteration lines (a line that cannot be
// written ends the run) and, with --history, one row per evaluation.
void attachObservers(Run& run, const InterruptWatch& interrupts) {
  run.options.stopRequest = interrupts.request();
  run.options.parallel = run.tool.jobs;
  run.options.onIteration = [&run](const IterationReport& report) {
    run.completedIterations = report.iteration;
    return run.output.iteration(report);
  };
  if (run.history != nullptr) {
    run.options.onEvaluation = HistoryRows(run);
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

// Everything that can be known wrong before the banner: the bounds, a
// history that would overwrite the library or that another run is writing,
// and the resumed history, which is read here (under the lock, when it is
// the --history file) and handed to the minimiser as records.
void checkArguments(Run& run) {
  const RunSettings& settings = *run.settings;
  applySingleBoundsToAll(run.options, settings.startPoint.size());
  try {
    checkBounds(settings.startPoint, run.options.lower, run.options.upper);
  } catch (const std::invalid_argument& mismatch) {
    throw MismatchError(mismatch.what());
  }
  const std::string& historyPath = run.tool.historyPath;
  if (!historyPath.empty() && !settings.program && sameFile(historyPath, settings.dllPath)) {
    throw MismatchError("--history " + historyPath + " is the objective library itself");
  }
  if (!historyPath.empty()) {
    run.history = std::make_unique<HistoryFile>(historyPath);
  }
  if (run.tool.resumePath.empty()) {
    return;
  }
  try {
    run.recorded = readRecordedRun(run.tool.resumePath, settings.startPoint.size());
  } catch (const ResumeError& refusal) {
    throw MismatchError(refusal.what());
  }
  run.recordedBuilds = recordedBuilds(run.tool.resumePath);
  run.options.replayPoints = std::move(run.recorded.points);
  run.options.replayValues = std::move(run.recorded.values);
  run.options.replayFrom = run.recorded.lastRunStart;
  run.continuesHistory = !historyPath.empty() && sameFile(historyPath, run.tool.resumePath);
  // The values a killed run had back from its last batch: records after
  // the history's, each answering one call of the same point.
  PendingRecords pending = readPendingRecords(pendingPath(run.tool.resumePath), settings.startPoint.size());
  run.options.replayPoints.insert(run.options.replayPoints.end(), pending.points.begin(), pending.points.end());
  run.options.replayValues.insert(run.options.replayValues.end(), pending.values.begin(), pending.values.end());
  // Continuing the file, they stay in its journal until this run ends: no
  // history holds them yet.
  run.carriedPending = run.continuesHistory ? pending.completeEnd : 0;
}

BatchObjective childObjective(const Run& run);

// What names this run's objective in the history's record: the build of
// its library, or its program's words and files (see objective_identity.h).
ObjectiveIdentity objectiveIdentity(const Run& run, ObjectiveFn objective) {
  if (objective != nullptr) {
    return libraryIdentity(boundLibraryFile(run.library, objective), run.settings->dllPath,
                           run.settings->objectiveArg);
  }
  // A program given the history as an argument must not take it for data
  // of its own: the history changes with every run.
  std::vector<std::string> ownFiles;
  for (const std::string& history : {run.tool.historyPath, run.tool.resumePath}) {
    if (!history.empty()) {
      ownFiles.insert(ownFiles.end(), {history, identityPath(history), pendingPath(history)});
    }
  }
  return programIdentity(run.tool.commandWords, ownFiles);
}

// Recorded values are used only for the objective that made them: it must
// be one the --resume file names, or, with --recheck-objective, give the
// recorded values again bit for bit at points spread over the history,
// each evaluated the way the run evaluates it: a library in the tool, a
// program through the batch of the run's child processes. A file that
// names no objective (from an older version) is taken as it is.
void checkRecordedObjective(Run& run, ObjectiveFn objective, const ObjectiveIdentity& identity) {
  if (run.tool.resumePath.empty()) {
    return;
  }
  const std::string& resumePath = run.tool.resumePath;
  const std::size_t vars = run.settings->startPoint.size();
  try {
    if (!needsRecheck(recordedIdentities(run.recordedBuilds), identity, run.tool.recheckObjective, resumePath)) {
      return;
    }
    if (objective != nullptr) {
      const auto inTheTool = [objective, vars](std::span<const double> points, std::span<double> values) {
        for (std::size_t i = 0; i < values.size(); ++i) {
          values[i] = objective(points.data() + i * vars, static_cast<std::int32_t>(vars));
        }
      };
      recheckRecordedValues(run.options.replayPoints, run.options.replayValues, vars, 1, inTheTool,
                            run.settings->dllPath, resumePath);
      return;
    }
    try {
      recheckRecordedValues(run.options.replayPoints, run.options.replayValues, vars,
                            static_cast<std::size_t>(std::max(1, run.tool.jobs)), childObjective(run),
                            run.tool.command, resumePath);
    } catch (const BatchFailure& failure) {
      throw std::runtime_error("cannot resume from " + resumePath + ": rechecking its recorded values, " +
                               failure.what());
    }
  } catch (const ObjectiveMismatch& mismatch) {
    throw MismatchError(mismatch.what());
  }
}

// Whether the objective runs in child processes: a program, or workers
// that each load the library. Otherwise the run calls the library in the
// tool, one point at a time, as it always has.
bool inChildProcesses(const ToolOptions& tool) { return !tool.command.empty() || tool.jobs > 1; }

// Opened only once the library has loaded, so that a run that cannot start
// changes no earlier history; objective is null for a program (--command).
void openHistory(Run& run, ObjectiveFn objective) {
  if (run.history == nullptr && run.tool.resumePath.empty()) {
    return;  // a run without either reads nothing more of its library
  }
  const ObjectiveIdentity identity = objectiveIdentity(run, objective);
  checkRecordedObjective(run, objective, identity);
  if (run.history == nullptr) {
    return;
  }
  const std::size_t vars = run.settings->startPoint.size();
  if (run.continuesHistory) {
    run.history->continueAfter(run.recorded.completeEnd, vars);
  } else {
    run.history->startAfresh(vars);
  }
  if (inChildProcesses(run.tool)) {
    run.pending = std::make_unique<PendingJournal>(pendingPath(run.tool.historyPath), run.carriedPending);
  }
  // Continuing, the --history file is the --resume file, whose record was read.
  if (!run.continuesHistory || !namesObjective(recordedIdentities(run.recordedBuilds), identity)) {
    recordObjective(run.tool.historyPath, identity.line, !run.continuesHistory);
  }
}

// The batch objective of a run in child processes.
BatchObjective childObjective(const Run& run) {
  ProcessObjectiveSettings settings;
  settings.program = run.tool.commandWords;
  settings.shownProgram = run.tool.command;
  settings.library = run.settings->dllPath;
  settings.objectiveArg = run.settings->objectiveArg;
  settings.vars = run.settings->startPoint.size();
  settings.jobs = run.tool.jobs;
  settings.timeoutSeconds = run.tool.evalTimeout;
  settings.stop = run.options.stopRequest;
  if (run.pending == nullptr) {
    return processObjective(std::move(settings));
  }
  PendingJournal& pending = *run.pending;
  settings.onFinished = [&pending](std::span<const double> x, double f) { pending.write(x, f); };
  // The gate has put the rows of the batch before in the history by the
  // time it asks for the next: once they are in its file, their journal
  // lines go.
  return [&run, batch = processObjective(std::move(settings))](std::span<const double> points,
                                                                std::span<double> values) {
    run.history->flush();
    run.pending->clear();
    batch(points, values);
  };
}

// Converts, loads, minimises and reports; throws on every failure before
// the run has finished. Returns the exit status.
int minimizeFromCommandLine(Run& run, int argc, const char* const* argv) {
  run.settings = parseRunSettings(argc, argv, run.options);
  run.settings->program = !run.tool.command.empty();
  run.settings->objectiveArg = run.tool.objectiveArg;
  const RunSettings& settings = *run.settings;
  checkArguments(run);
  run.output.banner(settings, run.options);
  // With --jobs the library is loaded here too: it fails with the same lines
  // before any worker starts, and its build names the history's values.
  const ObjectiveFn targetFunction = settings.program ? nullptr : bindObjective(settings.dllPath, run.library);
  // Before any call, here too with --jobs: a failing targetInit is one clear
  // line before any worker starts, and --recheck-objective calls LIB here.
  if (settings.objectiveArg) {
    initialiseObjective(run.library, settings.dllPath, *settings.objectiveArg);
  }
  openHistory(run, targetFunction);

  const InterruptWatch interrupts;
  attachObservers(run, interrupts);
  CrashGuard::Report crashReport;
  crashReport.bestPoint = run.tool.anyOption;
  crashReport.json = run.tool.json;
  crashReport.settingsJson = jsonSettingsFields(settings, run.options);
  crashReport.standardOutput = run.outDescriptor;
  const CrashGuard guard(run.watch, std::move(crashReport), settings.startPoint.size());
  run.started = std::chrono::steady_clock::now();
  run.minimizing = true;
  const Result result =
      inChildProcesses(run.tool)
          ? minimizeInBatches(childObjective(run), settings.startPoint, run.options,
                              StopRequest(run.options.stopRequest), &run.watch)
          : minimize(targetFunction, settings.startPoint, run.options, StopRequest(run.options.stopRequest), &run.watch);
  run.minimizing = false;
  run.reachedResult = result.status != Status::interrupted;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
  run.output.checkIterations();
  const std::string historyFailure = closeHistory(run);
  run.output.outcome({settings, run.options, result, seconds, historyFailure});
  if (!historyFailure.empty()) {
    run.historyFailed = true;
    run.err << "powell: " << historyFailure << std::endl;
    return exitFailure;
  }
  return result.status == Status::interrupted ? interrupts.exitStatus() : exitSuccess;
}

// The run proper, after the options: the argument check, then everything
// under the one handler that turns a failure into its line.
int runWithOptions(const ToolOptions& options, int argc, const char* const* argv, std::ostream& out,
                   std::ostream& err, int outDescriptor) {
  const std::unique_ptr<RunOutput> output = makeRunOutput(options, out, err);
  Run run{options, err, *output, options.minimize, std::nullopt, LoadedLibrary(), nullptr, nullptr, 0, 0, {}, {},
          false, {}, false, {}, outDescriptor};
  if (argc < minimumArgumentCount) {
    writeArgumentCountError(err, argc);
    output->error("Not enough arguments! Received: " + std::to_string(argc), nullptr, run.options);
    return exitFailure;
  }
  const auto reportFailure = [&run](const std::string& message) {
    run.output.error(message, run.settings ? &*run.settings : nullptr, run.options);
  };
  // The objective failed inside the run: the error, then what the run had
  // found (on stderr, so that stdout stays the transcript; in the object
  // with --json). Without options the error line stays the only line.
  const auto reportObjectiveFailure = [&run, &options, &err](const std::string& message) {
    if (!run.minimizing) {
      run.output.error(message, run.settings ? &*run.settings : nullptr, run.options);
      return;
    }
    const Result& seen = run.watch.lastSeen();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
    if (options.anyOption) {
      writeBestSoFar(err, seen);
    }
    run.output.error(message, &*run.settings, run.options, &seen, seconds);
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
  } catch (const HistoryInUse& busy) {
    err << "powell: " << busy.what() << std::endl;
    reportFailure(busy.what());
  } catch (const LoadError& failure) {
    writeRuntimeError(err, failure.what());
    if (options.verbose) {
      err << "Reason: " << failure.reason() << std::endl;
    } else if (options.anyOption) {
      // The reason (an undefined symbol: a missing -lm) is what the user
      // needs next; without options the error line stays the only line.
      err << "powell: --verbose adds the loader's reason" << std::endl;
    }
    reportFailure(failure.what());
  } catch (const std::exception& failure) {
    // The objective's own exceptions too: the run ends like any failure,
    // with the history written up to the last call that returned.
    writeRuntimeError(err, failure.what());
    reportObjectiveFailure(failure.what());
  } catch (...) {
    const char* message = "the objective threw an exception that is not a std::exception";
    writeRuntimeError(err, message);
    reportObjectiveFailure(message);
  }
  // The history now holds every row the gate recorded (its writer empties
  // its queue as it stops). A run that ends by itself, even by a failure,
  // leaves what it recorded; the journal is for a run killed at once.
  run.history.reset();
  if (run.pending != nullptr && !run.historyFailed) {
    run.pending->finish(run.reachedResult);
  }
  run.pending.reset();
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

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, int outDescriptor) {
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
  if (!options.command.empty()) {
    runArguments.push_back(options.command.c_str());  // where LIB stands without --command
  }
  int rest = commandLine.firstRunArgument;
  if (!options.startWords.empty()) {
    if (options.command.empty()) {
      runArguments.push_back(argv[rest++]);  // LIB
    }
    for (const std::string& word : options.startWords) {
      runArguments.push_back(word.c_str());  // where x0 ... x(n-1) stand without --start
    }
  }
  runArguments.insert(runArguments.end(), argv + rest, argv + argc);
  return runWithOptions(options, static_cast<int>(runArguments.size()), runArguments.data(), out, err,
                        outDescriptor);
}

}  // namespace powell
