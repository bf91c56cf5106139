#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace powell {

// The --history file: a CSV header "evaluation,iteration,f,x0,...", then
// one row per objective call in call order, every number in round-trip form.
// Rows go through a large buffer; close() reports whether all of it reached
// the file.
class HistoryFile {
 public:
  // Opens path for writing; throws OutputError naming the file and the
  // reason when it cannot.
  HistoryFile(const std::string& path, std::size_t vars);
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;
  ~HistoryFile();

  // iteration: the iterations completed when the call was made.
  void write(std::int64_t evaluation, std::int32_t iteration, double f, std::span<const double> x);

  // Flushes and closes; throws OutputError naming the file and the reason
  // when anything could not be written.
  void close();

 private:
  std::string path_;
  std::FILE* file_;
  std::vector<char> buffer_;
  std::vector<char> row_;  // one row at a time, reused
  int firstError_ = 0;     // errno of the first failed write
};

}  // namespace powell
