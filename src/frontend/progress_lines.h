#pragma once

#include <ostream>

#include "frontend/output_error.h"
#include "frontend/standard_streams.h"
#include "frontend/transcript.h"
#include "powell/minimize.hpp"

namespace powell {

// The iteration lines of a run, on the stream they go to (or nowhere):
// shared by the transcript and the JSON output, which differ only in where.
class ProgressLines {
 public:
  // What a line that cannot be written ends.
  enum class Loss {
    endsRun,    // the transcript's own lines on stdout: their reader wants every one
    endsLines,  // --progress on stderr: a view beside the result, which still
                // comes (SIGPIPE is ignored while these lines live, so that a
                // reader gone from stderr cannot end the process)
  };

  ProgressLines(std::ostream* stream, const char* streamName, Loss loss)
      : stream_(stream),
        streamName_(streamName),
        loss_(loss),
        brokenPipes_(stream != nullptr && loss == Loss::endsLines) {}

  Control write(const IterationReport& report) {
    if (stream_ == nullptr) {
      return Control::proceed;
    }
    writeIterationLine(*stream_, report.iteration, report.f, report.delta);
    if (*stream_) {
      return Control::proceed;
    }
    if (loss_ == Loss::endsLines) {
      stream_ = nullptr;
      return Control::proceed;
    }
    return Control::stop;
  }

  void check() const {
    if (stream_ != nullptr) {
      checkWritten(*stream_, streamName_);
    }
  }

 private:
  std::ostream* stream_;  // null once lines end
  const char* streamName_;
  Loss loss_;
  BrokenPipesIgnored brokenPipes_;
};

}  // namespace powell
