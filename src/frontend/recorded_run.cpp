#include "frontend/recorded_run.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string_view>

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

// The whole file; a read that fails (a directory opens, then cannot be
// read) is refused like a file that cannot be opened.
std::string fileText(const std::string& path) {
  const auto refuse = [&path] { return ResumeError("cannot resume from " + path + ": " + std::strerror(errno)); };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file == nullptr) {
    throw refuse();
  }
  std::string text;
  char block[1 << 16];
  std::size_t count = 0;
  while ((count = std::fread(block, 1, sizeof block, file.get())) > 0) {
    text.append(block, count);
  }
  if (std::ferror(file.get()) != 0) {
    throw refuse();
  }
  return text;
}

}  // namespace

RecordedRun readRecordedRun(const std::string& path, std::span<const double> start) {
  const std::string text = fileText(path);
  const auto refuse = [&path](const std::string& why) { return ResumeError("cannot resume from " + path + ": " + why); };
  RecordedRun run;
  std::size_t at = 0;
  std::int64_t lineNumber = 0;
  // Only complete lines count: a last line without its line end was torn.
  for (std::size_t end = text.find('\n'); end != std::string::npos; at = end + 1, end = text.find('\n', at)) {
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    ++lineNumber;
    if (lineNumber == 1) {
      if (line != expectedHeader(start.size())) {
        throw refuse("it is not the history of a run of " + std::to_string(start.size()) + " variables");
      }
      run.headerEnd = end + 1;
      continue;
    }
    if (!readRow(line, lineNumber - 1, start.size(), run)) {
      throw refuse("line " + std::to_string(lineNumber) + " is not a row of this run's history");
    }
    run.rowEnds.push_back(end + 1);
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
