#include "frontend/run.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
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
  Run(const ToolOptions& toolOptions, std::ostream& errorStream, RunOutput& runOutput)
      : tool(toolOptions), err(errorStream), output(runOutput), options(toolOptions.minimize) {}

  const ToolOptions& tool;
  std::ostream& err;
  RunOutput& output;
  Options options;  // the tool's, with the trailing numbers and the callbacks added
  std::optional<RunSettings> settings;
  LoadedLibrary library;
  std::unique_ptr<HistoryFile> history;
  std::unique_ptr<PendingJournal> pending;  // --history with child processes: FILE.pending
  PendingRecords carried;         // continuing the file: the killed run's pending records, in no history yet
  RecordSet carriedLeft;          // those of them this run has not written to the history yet
  std::int32_t completedIterations = 0;
  RecordedRun recorded;           // --resume: its rows; their numbers are moved to options
  std::size_t historyRecords = 0;  // of the replayed records, those from the --resume file's rows
  RecordedRun earlier;            // --history naming a history that is not resumed: its rows stay, and this run's follow
  std::vector<std::string> earlierBuilds;  // the objectives that file's record names
  std::vector<std::string> recordedBuilds;  // the objective builds the --resume file names
  bool continuesHistory = false;  // --history names the --resume file: its rows are kept
  RunWatch watch;                 // what the run has seen, for a report when the objective fails
  bool minimizing = false;        // a failure now comes from inside the run
  std::chrono::steady_clock::time_point started{};
  int outDescriptor = 1;          // behind the tool's standard output
  bool historyFailed = false;     // rows may be missing from the history: its journal stays
  bool reachedResult = false;     // the run ended by its own rules, not a failure or an interrupt
  bool batchCutShort = false;     // a failure or an interrupt cut a batch short: its rows stay in the journal
};

// Hands each evaluation to the history file. Continuing the resumed file,
// the calls that repeat its last run's rows in order are in it already, and
// the rows after them continue that run. The first call that does not
// repeat its row makes this run one of its own: its rows, the repeated
// ones too, follow every earlier row, numbered from 1. Nothing in the file
// is ever cut or rewritten. The finished calls of a batch that a failure or
// an interrupt cut short stay in the journal alone, so that the file holds
// whole batches in their order, as the uninterrupted run writes it.
class HistoryRows {
 public:
  explicit HistoryRows(Run& run)
      : run_(run),
        lastRunRows_(run.continuesHistory && !run.recorded.lastRunFailed
                         ? static_cast<std::int64_t>(run.historyRecords - run.options.replayFrom)
                         : 0),
        repeating_(lastRunRows_ > 0) {}

  void operator()(std::span<const double> x, double f, std::int64_t evaluation) {
    if (run_.batchCutShort) [[unlikely]] {
      return;
    }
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
    if (!run_.carriedLeft.empty() && run_.carriedLeft.take(x, f) && run_.carriedLeft.empty() &&
        run_.pending != nullptr) {
      run_.pending->releaseCarried();
    }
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

// A --history file that is not resumed from keeps what it holds: this run's
// rows follow its rows as a run of their own. Anything but a history of a
// run of as many variables (another file named by mistake) is refused
// untouched. The pending records of a run killed there are read too: they
// are written first, ending that run's rows.
void readEarlierHistory(Run& run, std::size_t vars) {
  const std::string& path = run.tool.historyPath;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::is_regular_file(status) || std::filesystem::file_size(path, error) == 0) {
    return;  // a new file, or a device or a pipe, which has nothing to keep
  }
  try {
    run.earlier = readRecordedRun(path, vars);
  } catch (const ResumeError& refusal) {
    const std::string why = refusal.what();
    const std::string prefix = "cannot resume from " + path + ": ";
    throw MismatchError("--history " + path + " already holds something else than this run's history (" +
                        (why.starts_with(prefix) ? why.substr(prefix.size()) : why) +
                        "); nothing in it is cut: name another file");
  }
  run.earlierBuilds = recordedBuilds(path);
  run.carried = readPendingRecords(pendingPath(path), vars, &run.earlier);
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
    run.history = std::make_unique<HistoryFile>(historyPath, run.tool.historyUnlocked);
  }
  const std::size_t vars = settings.startPoint.size();
  run.continuesHistory =
      !historyPath.empty() && !run.tool.resumePath.empty() && sameFile(historyPath, run.tool.resumePath);
  if (!historyPath.empty() && !run.continuesHistory && run.tool.resumePath.empty()) {
    readEarlierHistory(run, vars);
  }
  if (run.tool.resumePath.empty()) {
    return;
  }
  try {
    run.recorded = readRecordedRun(run.tool.resumePath, vars);
  } catch (const ResumeError& refusal) {
    throw MismatchError(refusal.what());
  }
  run.recordedBuilds = recordedBuilds(run.tool.resumePath);
  // The values a killed run had back and had not yet written: records
  // after the history's, each answering one call of the same point.
  PendingRecords pending = readPendingRecords(pendingPath(run.tool.resumePath), vars, &run.recorded);
  run.historyRecords = run.recorded.values.size();
  run.options.replayPoints = std::move(run.recorded.points);
  run.options.replayValues = std::move(run.recorded.values);
  run.options.replayFrom = run.recorded.lastRunStart;
  run.options.replayPoints.insert(run.options.replayPoints.end(), pending.points.begin(), pending.points.end());
  run.options.replayValues.insert(run.options.replayValues.end(), pending.values.begin(), pending.values.end());
  // Continuing the file, they stay in its journal until this run has
  // written them: no history holds them yet.
  if (run.continuesHistory) {
    run.carried = std::move(pending);
    run.carriedLeft = RecordSet(run.carried);
  } else if (!historyPath.empty()) {
    readEarlierHistory(run, vars);  // after the resumed file, whose refusal comes first
  }
}

BatchObjective childObjective(Run& run);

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

// A run writing to a history it does not resume: the killed run's pending
// records first, as the last rows of that run, then this run's rows from 1.
// Said on stderr, since the user may have meant --resume.
void appendAfterEarlierRuns(Run& run, std::size_t vars) {
  const RecordedRun& earlier = run.earlier;
  run.history->continueAfter(earlier.completeEnd, earlier.rows, earlier.checked, vars);
  std::int64_t evaluation = earlier.lastEvaluation;
  for (std::size_t i = 0; i < run.carried.values.size(); ++i) {
    run.history->write(++evaluation, earlier.lastIteration, run.carried.values[i],
                       std::span<const double>(run.carried.points).subspan(i * vars, vars));
  }
  const std::uint64_t rows = earlier.rows + run.carried.values.size();
  run.err << "powell: " << run.tool.historyPath << " already holds " << rows
          << (rows == 1 ? " evaluation" : " evaluations") << "; this run's follow them as a run of their own (--resume "
          << run.tool.historyPath << " would take their values)" << std::endl;
  run.carried = {};
}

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
  const bool appends = !run.continuesHistory && run.earlier.completeEnd > 0;
  // A file of one objective's values only: a later resume takes any of them.
  if (appends && !run.earlierBuilds.empty() && !namesObjective(recordedIdentities(run.earlierBuilds), identity)) {
    throw MismatchError("--history " + run.tool.historyPath + " holds the values of another objective (" +
                        identityPath(run.tool.historyPath) + "); nothing in it is cut: name another file");
  }
  if (run.continuesHistory) {
    run.history->continueAfter(run.recorded.completeEnd, run.recorded.rows, run.recorded.checked, vars);
  } else if (appends) {
    appendAfterEarlierRuns(run, vars);
  } else {
    run.history->startAfresh(vars);
  }
  if (inChildProcesses(run.tool)) {
    run.pending = std::make_unique<PendingJournal>(pendingPath(run.tool.historyPath), run.history->rows(),
                                                   run.carried);
  } else if (appends || !run.carried.values.empty()) {
    // Their rows are in the file now, or this run replays them into it; a
    // journal left beside it would offer them again only if no history held them.
    run.history->flush();
  }
  if (appends && !inChildProcesses(run.tool)) {
    std::error_code ignored;
    std::filesystem::remove(pendingPath(run.tool.historyPath), ignored);
  }
  // Continuing, the --history file is the --resume file, whose record was read.
  const std::vector<std::string>& known = appends ? run.earlierBuilds : run.recordedBuilds;
  if (!(run.continuesHistory || appends) || !namesObjective(recordedIdentities(known), identity)) {
    recordObjective(run.tool.historyPath, identity.line, !run.continuesHistory && !appends);
  }
}

// The batch objective of a run in child processes.
BatchObjective childObjective(Run& run) {
  ProcessObjectiveSettings settings;
  settings.program = run.tool.commandWords;
  settings.shownProgram = run.tool.command;
  settings.library = run.settings->dllPath;
  settings.objectiveArg = run.settings->objectiveArg;
  settings.vars = run.settings->startPoint.size();
  settings.jobs = run.tool.jobs;
  settings.timeoutSeconds = run.tool.evalTimeout;
  settings.maxSeconds = run.options.maxSeconds;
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
    run.pending->clear(run.history->rows());
    try {
      batch(points, values);
    } catch (...) {
      run.batchCutShort = true;  // the run ends here; what came back is in the journal
      throw;
    }
  };
}

// A run whose objective never gave a number below +inf (NaN or +inf at
// every point) found no minimum, whatever its rules say of its end: with
// options it fails with this line, so that no script takes it for a result.
// The command line without options keeps the transcript it always had.
std::string nothingFound(const Run& run, const Result& result) {
  if (!run.tool.anyOption || result.status == Status::interrupted || result.evaluations == 0 ||
      !std::isnan(run.watch.lastSeen().f)) {
    return {};
  }
  return "no evaluation of the " + std::to_string(result.evaluations) +
         " gave a number below +inf (nan or inf every time): the objective is undefined wherever the run looked";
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
  const std::string found = nothingFound(run, result);
  run.output.outcome({settings, run.options, result, seconds, historyFailure.empty() ? found : historyFailure});
  if (!historyFailure.empty()) {
    run.historyFailed = true;
    run.err << "powell: " << historyFailure << std::endl;
    return exitFailure;
  }
  if (!found.empty()) {
    run.err << "powell: " << found << std::endl;
    return exitFailure;
  }
  return result.status == Status::interrupted ? interrupts.exitStatus() : exitSuccess;
}

// The run proper, after the options: the argument check, then everything
// under the one handler that turns a failure into its line.
int runWithOptions(const ToolOptions& options, int argc, const char* const* argv, std::ostream& out,
                   std::ostream& err, int outDescriptor) {
  const std::unique_ptr<RunOutput> output = makeRunOutput(options, out, err);
  Run run(options, err, *output);
  run.outDescriptor = outDescriptor;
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
    if (options.anyOption && seen.evaluations > 0) {  // before any value there is no best point to give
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
  } catch (const std::bad_alloc&) {
    // What the run would have needed, rather than the library's bare name for it.
    const std::string message =
        outOfMemoryText(run.settings ? run.settings->startPoint.size() : 0, run.options.method);
    err << "powell: " << message << std::endl;
    reportObjectiveFailure(message);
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
    run.pending->finish(run.reachedResult && !run.batchCutShort && run.carriedLeft.empty());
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
    out << methodListText();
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
