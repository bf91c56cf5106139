#pragma once

#include <ostream>

#include "frontend/transcript.h"
#include "powell/minimize.hpp"

namespace powell::bench {

// Options whose iteration callback writes the transcript's iteration lines
// to progress, as the tool does without options: a measured run then formats
// exactly what a run of the tool does.
inline Options transcriptOptions(std::ostream& progress) {
  Options options;
  options.onIteration = [&progress](const IterationReport& report) {
    writeIterationLine(progress, report.iteration, report.f, report.delta);
    return Control::proceed;
  };
  return options;
}

}  // namespace powell::bench
