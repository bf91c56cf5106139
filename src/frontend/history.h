#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace powell {

// The --history file: a CSV header "evaluation,iteration,f,x0,...", then
// one row per objective call in call order, every number in round-trip form
// (a NaN with its sign, "nan" or "-nan"). Rows reach the file as soon as a
// crash could cost them: after any call slower than a millisecond at once,
// and otherwise at most a tenth of a second after they were made, so that a
// cheap objective keeps the speed of a large buffer. close() reports whether
// all of it reached the file.
class HistoryFile {
 public:
  // Where an earlier run's history ends: its header and complete rows.
  struct KeptBytes {
    std::uint64_t count;
  };

  // Creates or empties path and writes the header; throws OutputError
  // naming the file and the reason when it cannot.
  HistoryFile(const std::string& path, std::size_t vars);
  // Continues the history at path after its first kept bytes, the header
  // and the complete rows of an earlier run; anything after them (a row
  // torn by a crash) is cut off.
  HistoryFile(const std::string& path, KeptBytes kept);
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;
  ~HistoryFile();

  // iteration: the iterations completed when the call was made.
  void write(std::int64_t evaluation, std::int32_t iteration, double f, std::span<const double> x);

  // Cuts the file back to its first bytes bytes: the rows after them are
  // of an earlier run that this one does not repeat.
  void cutTo(std::uint64_t bytes);

  // Flushes and closes; throws OutputError naming the file and the reason
  // when anything could not be written.
  void close();

 private:
  using Clock = std::chrono::steady_clock;

  void open(const char* mode);
  void flush(Clock::time_point now);
  void noteError(int error);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
  std::vector<char> row_;  // one row at a time, reused
  int firstError_ = 0;     // errno of the first failed write
  Clock::time_point lastRow_;
  Clock::time_point lastFlush_;
};

}  // namespace powell
