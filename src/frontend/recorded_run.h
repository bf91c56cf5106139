#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace powell {

// A history that cannot be resumed from; the message names the file and
// what is wrong with it. Reported like a bad option, before anything is
// written.
class ResumeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The evaluations earlier runs wrote to a --history file, read back exactly
// for --resume. The file holds the header, then the rows of one run after
// another: a run's rows are numbered 1, 2, 3, ... in its evaluation column,
// so a row numbered 1 begins the next run.
struct RecordedRun {
  std::vector<double> points;  // one row's coordinates after another
  std::vector<double> values;
  std::size_t lastRunStart = 0;   // the index of the last run's first row
  std::uint64_t completeEnd = 0;  // the byte offset just after the last complete row (or the header)
};

// Reads the history at path for a run of vars variables: the header must
// name one column per coordinate and every complete row must read, numbered
// one more than the row before it or 1. A last line without its line end,
// torn by a crash, is dropped, and so is a tail of NUL bytes, which some
// file systems leave after a power cut. Throws ResumeError.
RecordedRun readRecordedRun(const std::string& path, std::size_t vars);

}  // namespace powell
