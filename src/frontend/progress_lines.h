#pragma once

#include <ostream>

#include "frontend/output_error.h"
#include "frontend/transcript.h"
#include "powell/minimize.hpp"

namespace powell {

// The iteration lines of a run, on the stream they go to (or nowhere):
// shared by the transcript and the JSON output, which differ only in where.
class ProgressLines {
 public:
  ProgressLines(std::ostream* stream, const char* streamName) : stream_(stream), streamName_(streamName) {}

  Control write(const IterationReport& report) {
    if (stream_ == nullptr) {
      return Control::proceed;
    }
    writeIterationLine(*stream_, report.iteration, report.f, report.delta);
    return *stream_ ? Control::proceed : Control::stop;
  }

  void check() const {
    if (stream_ != nullptr) {
      checkWritten(*stream_, streamName_);
    }
  }

 private:
  std::ostream* stream_;
  const char* streamName_;
};

}  // namespace powell
