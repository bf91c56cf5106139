#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "frontend/run_settings.h"
#include "powell/minimize.hpp"

namespace powell {

// Every line the tool writes. Numbers use the streams' default format (six
// significant digits), and each line is flushed as it ends, except the two
// separator lines of the result block.

// The four banner lines, written before the library is loaded.
void writeBanner(std::ostream& out, const RunSettings& settings, const Options& options);

// "Iteration k: F = ... (delta: ...)".
void writeIterationLine(std::ostream& out, std::int32_t iteration, double f, double delta);

// The iteration line of --progress: the same, then what the run has cost,
// "[evaluations: 23, elapsed: 0.02 s]" (from a minute on, "elapsed: 1:02:03").
void writeProgressLine(std::ostream& out, std::int32_t iteration, double f, double delta, std::int64_t evaluations,
                       double seconds);

// The value shown as F(min): 0 when |f| < 1e-5, so that noise around zero
// (and -0) prints as a plain 0.
double shownMinimum(double f);

// The status line's text, e.g. "CONVERGED".
const char* statusLine(Status status);

// The result block; fFinal is the objective at x, evaluated by the caller.
void writeResultBlock(std::ostream& out, Status status, std::span<const double> x, double fFinal,
                      std::int32_t iterations);

// The error line for a command line that is too short.
void writeArgumentCountError(std::ostream& err, int argc);

// The error line for a failed run: one line whatever the message holds.
void writeRuntimeError(std::ostream& err, const char* message);

// message as one line, for the error line and the JSON object alike: each
// line break inside it (CR, LF or CRLF, as an objective's exception may
// hold) becomes one space, and those at its end are dropped.
std::string singleLine(std::string_view message);

// The line that reports an estimate of the objective's noise, without its
// line end: what was found, or why nothing was, and what it cost.
std::string noiseLine(const NoiseEstimate& noise);

}  // namespace powell
