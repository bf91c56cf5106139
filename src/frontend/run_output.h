#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "frontend/command_line.h"
#include "frontend/run_settings.h"
#include "powell/minimize.hpp"

namespace powell {

// A run that finished, as its report shows it.
struct FinishedRun {
  const RunSettings& settings;
  const Options& options;
  const Result& result;
  double seconds;       // wall-clock time of the minimisation
  std::string failure;  // an error after the run (the history not written), or empty
};

// Where a run reports: the transcript or the --json object, chosen once
// after the options are read, so that nothing else asks which it is. The
// error lines on stderr are the same for both and are not written here.
class RunOutput {
 public:
  virtual ~RunOutput() = default;

  // Once the command line has converted, before the library is loaded.
  virtual void banner(const RunSettings& settings, const Options& options) = 0;
  // After each completed iteration; Control::stop once a line could not be
  // written, so that a run whose reader has gone ends soon.
  virtual Control iteration(const IterationReport& report) = 0;
  // After the last iteration: throws OutputError when a line was lost.
  virtual void checkIterations() = 0;
  // The end of a run that finished. Throws OutputError when it could not be written.
  virtual void outcome(const FinishedRun& run) = 0;
  // A run that failed with message; settings is null when the command line
  // did not convert, and options holds whatever had been read. lastSeen,
  // when given, is what a run that had begun had found before it failed
  // (the objective threw), after seconds of it.
  virtual void error(const std::string& message, const RunSettings* settings, const Options& options,
                     const Result* lastSeen = nullptr, double seconds = 0.0) = 0;
};

// The transcript: banner and result block on out, iteration lines on out
// (on err with --progress).
std::unique_ptr<RunOutput> makeTranscriptOutput(const ToolOptions& options, std::ostream& out, std::ostream& err);

// One JSON object on out for every run, finished or failed; iteration lines
// only with --progress, on err.
std::unique_ptr<RunOutput> makeJsonOutput(const ToolOptions& options, std::ostream& out, std::ostream& err);

// The output that options ask for.
std::unique_ptr<RunOutput> makeRunOutput(const ToolOptions& options, std::ostream& out, std::ostream& err);

}  // namespace powell
