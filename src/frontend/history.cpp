#include "frontend/history.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "frontend/number_text.h"
#include "frontend/output_error.h"

namespace powell {
namespace {

// Large enough that a write to the file is rare next to a cheap evaluation.
constexpr std::size_t historyBufferBytes = 1 << 20;
// A call at least this slow has its row written before the next call
// starts: one write beside it costs nothing that shows.
constexpr auto slowCall = std::chrono::milliseconds(1);
// The rows of faster calls wait at most this long in the buffer; this is
// what a crash can cost besides the call in flight.
constexpr auto flushInterval = std::chrono::milliseconds(100);

OutputError historyError(const std::string& path, const char* what, int error) {
  return OutputError("could not " + std::string(what) + " history file " + path + ": " +
                     (error != 0 ? std::strerror(error) : "write error"));
}

template <typename Integer>
char* writeInteger(char* at, Integer value) {
  return std::to_chars(at, at + roundTripBufferSize, value).ptr;
}

// The round-trip form, with the sign of a NaN kept so that a resumed run
// reads back the value the objective returned, as the transcript shows it.
char* writeNumber(char* at, double value) {
  if (std::isnan(value) && std::signbit(value)) {
    *at++ = '-';
  }
  return writeRoundTrip(at, value);
}

}  // namespace

HistoryFile::HistoryFile(const std::string& path, std::size_t vars)
    : path_(path), buffer_(historyBufferBytes), row_((vars + 3) * (roundTripBufferSize + 2) + 1) {
  open("wb");
  std::string header = "evaluation,iteration,f";
  for (std::size_t i = 0; i < vars; ++i) {
    header += ",x" + std::to_string(i);
  }
  header += '\n';
  if (std::fputs(header.c_str(), file_) == EOF) {
    noteError(errno);
  }
  flush(Clock::now());
}

HistoryFile::HistoryFile(const std::string& path, KeptBytes kept)
    : path_(path), buffer_(historyBufferBytes) {
  std::error_code failure;
  std::filesystem::resize_file(path, kept.count, failure);
  if (failure) {
    throw historyError(path_, "open", failure.value());
  }
  open("ab");
  lastRow_ = lastFlush_ = Clock::now();
}

void HistoryFile::open(const char* mode) {
  file_ = std::fopen(path_.c_str(), mode);
  if (file_ == nullptr) {
    throw historyError(path_, "open", errno);
  }
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

HistoryFile::~HistoryFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void HistoryFile::write(std::int64_t evaluation, std::int32_t iteration, double f, std::span<const double> x) {
  const std::size_t longest = (x.size() + 3) * (roundTripBufferSize + 2) + 1;
  if (row_.size() < longest) {
    row_.resize(longest);
  }
  char* at = writeInteger(row_.data(), evaluation);
  *at++ = ',';
  at = writeInteger(at, iteration);
  *at++ = ',';
  at = writeNumber(at, f);
  for (const double coordinate : x) {
    *at++ = ',';
    at = writeNumber(at, coordinate);
  }
  *at++ = '\n';
  const auto length = static_cast<std::size_t>(at - row_.data());
  if (std::fwrite(row_.data(), 1, length, file_) != length) {
    noteError(errno);
  }
  const Clock::time_point now = Clock::now();
  if (now - lastRow_ >= slowCall || now - lastFlush_ >= flushInterval) {
    flush(now);
  }
  lastRow_ = now;
}

void HistoryFile::cutTo(std::uint64_t bytes) {
  flush(Clock::now());
  std::error_code failure;
  std::filesystem::resize_file(path_, bytes, failure);
  if (failure) {
    noteError(failure.value());
  }
}

void HistoryFile::flush(Clock::time_point now) {
  if (std::fflush(file_) != 0) {
    noteError(errno);
  }
  lastFlush_ = now;
}

void HistoryFile::noteError(int error) {
  if (firstError_ == 0) {
    firstError_ = error;
  }
}

void HistoryFile::close() {
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fflush(file) != 0) {
    noteError(errno);
  }
  if (std::fclose(file) != 0) {
    noteError(errno);
  }
  if (firstError_ != 0) {
    throw historyError(path_, "write", firstError_);
  }
}

}  // namespace powell
