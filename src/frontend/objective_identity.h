#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace powell {

// Which objective made a history's values, and whether they may serve
// this run's: recorded values are used only for the objective that made
// them. HISTORY.objective (see history_identity.h) names each objective
// that made some of them, one line each:
//   sha256 DIGEST[+arg-DIGEST] LIBRARY   a library's build, and the digest
//                                        of the --objective-arg text it had
//   program KEY WORD...                  a program run by --command
//   python MODULE.FUNCTION               a Python function (powell.minimize)
// Older versions read only "sha256" lines and skip the others; a record
// that names nothing the tool knows is one of another objective.

// A history refused for this run's objective: one line saying what differs
// and what to do.
class ObjectiveMismatch : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An objective as a line of HISTORY.objective names it.
struct ObjectiveIdentity {
  enum class Kind { library, program, python, unknown };
  Kind kind = Kind::unknown;
  // What tells two objectives apart: the library's digest (with that of
  // its --objective-arg text); the program's words and files; the whole
  // line of anything else. Empty when a library's file cannot be read, so
  // that nothing can be told about it.
  std::string key;
  std::string shown;  // the library or the command, as the user reads it
  std::string line;   // the record's line; empty: nothing to record
  // This run's program only: its words, and the file the first one names.
  std::vector<std::string> words;
  std::string program;
};

// Reads one line of a record, and all of them.
ObjectiveIdentity parseIdentityLine(const std::string& line);
std::vector<ObjectiveIdentity> recordedIdentities(const std::vector<std::string>& lines);

// Whether the record names this objective: the same kind and key.
bool namesObjective(const std::vector<ObjectiveIdentity>& recorded, const ObjectiveIdentity& current);

// A build of a library: the digest of its file (libraryFile, as loaded),
// joined to that of the --objective-arg text, since the same build given
// other data is another function.
ObjectiveIdentity libraryIdentity(const std::string& libraryFile, const std::string& shown,
                                  const std::optional<std::string>& objectiveArg);

// The file the tool runs for a program's first word: the word itself when
// it has a slash, else the first executable regular file of that name in
// the folders of PATH, as execvp looks (PATH unset: /bin:/usr/bin; an empty
// entry: the working folder). Empty when there is none.
std::string programFile(const std::string& word);

// A program run by --command, named by its words and by the content of
// every file they name: the program's (found as the tool finds it) and
// every later word that names an existing regular file (a script given to
// an interpreter, a data file), relative to the working folder, so that an
// edited program or script is another objective. Words that name one of
// ownFiles (the history and its companions: they change with every run)
// are words only.
ObjectiveIdentity programIdentity(const std::vector<std::string>& words, const std::vector<std::string>& ownFiles);

// Whether the history at resumePath, whose record names the objectives
// recorded, serves this run's objective: false when it may be taken as it
// is (it names this objective, or nothing, as an older version's does; or
// the library's file could not be read); true when recorded points must
// first give their values again, as recheck (--recheck-objective) asks.
// Throws ObjectiveMismatch otherwise, and for a library whose
// --objective-arg text is known to differ from every recorded one's,
// whatever recheck says.
bool needsRecheck(const std::vector<ObjectiveIdentity>& recorded, const ObjectiveIdentity& current, bool recheck,
                  const std::string& resumePath);

// The most recorded points a recheck evaluates: ten, spread over the whole
// history, cost at most ten calls before a run (against hundreds in any
// run worth resuming), and an objective changed in only a part of the space
// the runs crossed is met there by one of them: each stands for a tenth of
// the evaluations, from the start to the end of the last run.
inline constexpr std::size_t recheckedPoints = 10;

// Which records a recheck evaluates: the first and the last and evenly
// spaced ones between, at most most of them, no point twice (bit for bit);
// ascending. points holds the records' points, vars coordinates each.
std::vector<std::size_t> recheckRecords(std::span<const double> points, std::size_t vars,
                                        std::size_t most = recheckedPoints);

// Evaluates the points of recheckRecords, at most batch of them at a time
// (in order, so the first recorded point comes first), and throws
// ObjectiveMismatch naming the first that does not give its recorded value
// bit for bit, with both values. name is the objective as the user gave it.
using RecheckEvaluator = std::function<void(std::span<const double> points, std::span<double> values)>;
void recheckRecordedValues(std::span<const double> points, std::span<const double> values, std::size_t vars,
                           std::size_t batch, const RecheckEvaluator& evaluate, const std::string& name,
                           const std::string& resumePath);

}  // namespace powell
