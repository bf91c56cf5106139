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

// The evaluations an earlier run wrote to its --history, read back exactly
// for --resume, and where each row ends in the file so that the same file
// can be continued.
struct RecordedRun {
  std::vector<double> points;  // one row's coordinates after another
  std::vector<double> values;
  // rowEnds[k] is the byte offset just after row k + 1; headerEnd after the header.
  std::uint64_t headerEnd = 0;
  std::vector<std::uint64_t> rowEnds;

  // Where row `evaluation` (1 for the first) begins.
  std::uint64_t rowStart(std::int64_t evaluation) const {
    return evaluation <= 1 ? headerEnd : rowEnds[static_cast<std::size_t>(evaluation) - 2];
  }
};

// Reads the history at path for a run from start: the header must name one
// column per coordinate, every complete row must be a row of that run in
// order, and the first row must be the start point. A last line without its
// line end, torn by a crash, is dropped. Throws ResumeError.
RecordedRun readRecordedRun(const std::string& path, std::span<const double> start);

}  // namespace powell
