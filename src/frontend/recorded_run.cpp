#include "frontend/recorded_run.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string_view>

#include "frontend/number_text.h"

namespace powell {
namespace {

std::string expectedHeader(std::size_t vars) {
  std::string header = "evaluation,iteration,f";
  for (std::size_t i = 0; i < vars; ++i) {
    header += ",x" + std::to_string(i);
  }
  return header;
}

// The next comma-separated field of line, removed from it.
std::string_view nextField(std::string_view& line) {
  const std::size_t comma = line.find(',');
  const std::string_view field = line.substr(0, comma);
  line.remove_prefix(comma == std::string_view::npos ? line.size() : comma + 1);
  return field;
}

template <typename Number>
bool readWhole(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Reads one row: evaluation, iteration, f and the coordinates, exactly as
// written (the shortest round-trip form reads back as the same double).
bool readRow(std::string_view line, std::int64_t evaluation, std::size_t vars, RecordedRun& run) {
  std::int64_t number = 0;
  std::int32_t iteration = 0;
  double value = 0.0;
  if (!readWhole(nextField(line), number) || number != evaluation || !readWhole(nextField(line), iteration) ||
      !readWhole(nextField(line), value)) {
    return false;
  }
  run.values.push_back(value);
  for (std::size_t i = 0; i < vars; ++i) {
    const bool last = i + 1 == vars;
    const std::string_view field = nextField(line);
    double coordinate = 0.0;
    if (!readWhole(field, coordinate) || (last && !line.empty())) {
      return false;
    }
    run.points.push_back(coordinate);
  }
  return true;
}

// The complete lines of a file, read a block at a time, so that a file
// that is no history (a device that never ends, a large binary) is refused
// at its first line instead of read whole. A last line without its line
// end, torn by a crash, is never returned.
class CompleteLines {
 public:
  CompleteLines(const std::string& path, std::size_t longest)
      : path_(path), longest_(longest), file_(std::fopen(path.c_str(), "rb"), &std::fclose) {
    if (file_ == nullptr) {
      throw systemRefusal();
    }
  }

  // The next line, without its line end, valid until the next call; false
  // at the end of the file, or at a line longer than `longest` (tooLong()).
  bool next(std::string_view& line) {
    while (true) {
      const std::size_t newline = buffer_.find('\n', scanFrom_);
      if (newline != std::string::npos) {
        line = std::string_view(buffer_).substr(begin_, newline - begin_);
        end_ += newline + 1 - begin_;
        begin_ = scanFrom_ = newline + 1;
        return true;
      }
      if (buffer_.size() - begin_ > longest_) {
        tooLong_ = true;
        return false;
      }
      buffer_.erase(0, begin_);
      begin_ = 0;
      scanFrom_ = buffer_.size();
      if (!fill()) {
        return false;
      }
    }
  }

  // The byte offset just after the last line returned.
  std::uint64_t end() const { return end_; }
  bool tooLong() const { return tooLong_; }

 private:
  // A read that fails (a directory opens, then cannot be read) is refused
  // like a file that cannot be opened.
  bool fill() {
    char block[1 << 16];
    const std::size_t count = std::fread(block, 1, sizeof block, file_.get());
    if (count == 0 && std::ferror(file_.get()) != 0) {
      throw systemRefusal();
    }
    buffer_.append(block, count);
    return count > 0;
  }

  ResumeError systemRefusal() const { return ResumeError("cannot resume from " + path_ + ": " + std::strerror(errno)); }

  std::string path_;
  std::size_t longest_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
  std::string buffer_;
  std::size_t begin_ = 0;     // where the next line starts in buffer_
  std::size_t scanFrom_ = 0;  // buffer_ holds no line end between begin_ and here
  std::uint64_t end_ = 0;
  bool tooLong_ = false;
};

}  // namespace

RecordedRun readRecordedRun(const std::string& path, std::span<const double> start) {
  const auto refuse = [&path](const std::string& why) { return ResumeError("cannot resume from " + path + ": " + why); };
  // No line of this run's history is longer: every field in its longest
  // round-trip form with its comma, and a CR.
  const std::size_t longest = (start.size() + 3) * (roundTripBufferSize + 1) + 1;
  CompleteLines lines(path, longest);
  RecordedRun run;
  std::int64_t lineNumber = 0;
  const auto notARow = [&] { return refuse("line " + std::to_string(lineNumber) + " is not a row of this run's history"); };
  const auto notThisRun = [&] {
    return refuse("it is not the history of a run of " + std::to_string(start.size()) + " variables");
  };
  std::string_view line;
  while (lines.next(line)) {
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    ++lineNumber;
    if (lineNumber == 1) {
      if (line != expectedHeader(start.size())) {
        throw notThisRun();
      }
      run.headerEnd = lines.end();
      continue;
    }
    if (!readRow(line, lineNumber - 1, start.size(), run)) {
      throw notARow();
    }
    run.rowEnds.push_back(lines.end());
  }
  if (lines.tooLong()) {
    ++lineNumber;
    throw lineNumber == 1 ? notThisRun() : notARow();
  }
  if (lineNumber == 0) {
    throw refuse("it has no header line");
  }
  if (!run.values.empty() && std::memcmp(run.points.data(), start.data(), start.size_bytes()) != 0) {
    throw refuse("its first row is not this run's start point");
  }
  return run;
}

}  // namespace powell
