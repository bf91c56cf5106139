#include "frontend/history.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "frontend/number_text.h"
#include "frontend/output_error.h"

namespace powell {
namespace {

// Large enough that a write to the file is rare next to an evaluation.
constexpr std::size_t historyBufferBytes = 1 << 20;

OutputError historyError(const std::string& path, const char* what, int error) {
  return OutputError("could not " + std::string(what) + " history file " + path + ": " +
                            (error != 0 ? std::strerror(error) : "write error"));
}

template <typename Integer>
char* writeInteger(char* at, Integer value) {
  return std::to_chars(at, at + roundTripBufferSize, value).ptr;
}

}  // namespace

HistoryFile::HistoryFile(const std::string& path, std::size_t vars)
    : path_(path), file_(std::fopen(path.c_str(), "wb")), buffer_(historyBufferBytes),
      row_((vars + 3) * (roundTripBufferSize + 1) + 1) {
  if (file_ == nullptr) {
    throw historyError(path_, "open", errno);
  }
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  std::string header = "evaluation,iteration,f";
  for (std::size_t i = 0; i < vars; ++i) {
    header += ",x" + std::to_string(i);
  }
  header += '\n';
  if (std::fputs(header.c_str(), file_) == EOF && firstError_ == 0) {
    firstError_ = errno;
  }
}

HistoryFile::~HistoryFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void HistoryFile::write(std::int64_t evaluation, std::int32_t iteration, double f, std::span<const double> x) {
  char* at = writeInteger(row_.data(), evaluation);
  *at++ = ',';
  at = writeInteger(at, iteration);
  *at++ = ',';
  at = writeRoundTrip(at, f);
  for (const double coordinate : x) {
    *at++ = ',';
    at = writeRoundTrip(at, coordinate);
  }
  *at++ = '\n';
  const auto length = static_cast<std::size_t>(at - row_.data());
  if (std::fwrite(row_.data(), 1, length, file_) != length && firstError_ == 0) {
    firstError_ = errno;
  }
}

void HistoryFile::close() {
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fflush(file) != 0 && firstError_ == 0) {
    firstError_ = errno;
  }
  if (std::fclose(file) != 0 && firstError_ == 0) {
    firstError_ = errno;
  }
  if (firstError_ != 0) {
    throw historyError(path_, "write", firstError_);
  }
}

}  // namespace powell
