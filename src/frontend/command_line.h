#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "powell/minimize.hpp"

namespace powell {

// What the options before LIB ask of the tool. Every default leaves a run
// exactly as it is without options.
struct ToolOptions {
  bool help = false;
  bool version = false;
  bool listMethods = false;
  bool json = false;           // one JSON object on stdout instead of the transcript
  bool progress = false;       // iteration lines on stderr
  bool verbose = false;        // the loader's own reason after a load failure
  bool estimateNoise = false;  // the noise of f at the result, from a few more calls
  std::string historyPath;     // CSV of every evaluation; empty for none
  std::string resumePath;      // an earlier run's history to continue; empty for none
  bool historyUnlocked = false;   // --history on a file system without locks: written all the same
  bool recheckObjective = false;  // --resume: accept another build that gives the recorded value again
  bool anyOption = false;      // any option at all was given (not just "--")
  // --command: the objective is this program, run once per point; the
  // arguments of the run then begin with x0, LIB being absent.
  std::string command;
  std::vector<std::string> commandWords;  // the command split into the program and its arguments
  // --jobs: how many evaluations run at once (workers with LIB, programs with --command).
  std::int32_t jobs = 1;
  // --start: the start point, as the words that stand for x0 ... x(n-1)
  // after LIB (each a number that converts back to the same double); empty
  // when the start point follows LIB on the command line.
  std::vector<std::string> startWords;
  // --objective-arg: text for LIB's targetInit, called before any
  // evaluation; none calls no targetInit, as without options.
  std::optional<std::string> objectiveArg;
  // --eval-timeout: an evaluation running longer is killed and fails; infinity for none.
  double evalTimeout = std::numeric_limits<double>::infinity();
  // The minimisation's own settings, in the library's one struct: the
  // options fill the budgets, target, method and bounds, and the run's
  // trailing numbers eps, maxIter and step.
  Options minimize;
};

// The options and where the arguments of the run begin.
struct CommandLine {
  ToolOptions options;
  int firstRunArgument = 1;  // index of LIB (x0 with --command) in argv, or argc when there is none
};

// A misspelt or malformed option; the message names it.
class OptionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Reads the options before LIB, GNU style: --name=value or --name value,
// "--" ends them, and the first argument that does not start with '-' is LIB.
// With --command, LIB is absent and the first argument that does not start
// with "--" (nor is -h) is x0, so that a negative x0 needs no "--".
// A numeric value must be a number as a whole; white space around it is
// ignored. With --start, only eps, maxIter and step may follow LIB. Throws
// OptionError.
CommandLine parseCommandLine(int argc, const char* const* argv);

// True when --json stands among the options before LIB, whether or not the
// others read: a malformed option is then reported as a JSON object too.
bool asksForJson(int argc, const char* const* argv);

// The text of --help.
std::string helpText();

// The text of --list-methods: one line a method, the default first, each its
// name, a tab and what it is for, so that a script reads the names as the
// first field (cut -f1) and a person sees which to choose.
std::string methodListText();

}  // namespace powell
