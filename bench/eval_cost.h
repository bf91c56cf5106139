#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "minimizer/point.h"
#include "powell/minimize.hpp"

namespace powell::bench {

// The worked case's tolerance and first step, used for every measured run.
constexpr double benchEps = 1e-6;
constexpr double benchStep = 0.1;

// One iteration holds (n + 1) line searches, which is enough evaluations to
// measure at every n while keeping n = 1000 well under a second.
constexpr std::int32_t benchIterations = 1;

// Formats and then drops everything written to it, without growing a buffer.
class DiscardStream : public std::ostream {
 public:
  DiscardStream() : std::ostream(&buffer_) {}

 private:
  struct DiscardBuffer : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  };
  DiscardBuffer buffer_;
};

// The point every measured run starts from: the origin of n variables, away
// from the sphere's minimum at (1, 2, ..., n).
Point sphereStart(std::size_t vars);

// The tool's minimisation stage on the sphere linked in, with the benchmark
// settings: the same objective value, core and iteration lines as a run of
// the tool. This and the floor loops are never inlined, so callgrind can
// collect exactly their instructions by name.
Result minimizeBound(const Point& start, std::int32_t maxIter, std::ostream& progress);

// minimizeBound with every run control of the tool's options switched on
// but never reached: an evaluation budget, a time limit (a clock reading
// before every call), a target and a stop request, as with
// --max-evals, --max-time and --target.
Result minimizeBoundWithLimits(const Point& start, std::int32_t maxIter, std::ostream& progress);

// The calls minimizeBound makes from sphereStart in benchIterations iterations.
long evaluationsPerRun(std::size_t vars);

// The least any line search must do per evaluation: builds p + alpha * d into
// the reused trial buffer and calls the sphere by pointer, calls times with a
// new alpha each time. Returns the sum of the values so none can be dropped.
double floorLoop(const Point& p, const Point& d, long calls, Point& trial);

// The floor loop with each alpha made to wait for the previous value, as a
// line search's next trial point waits for the comparison of the last two:
// the processor can no longer overlap one evaluation with the next.
double chainedFloorLoop(const Point& p, const Point& d, long calls, Point& trial);

// Heap allocations that runPowell makes beyond its setup: those of a run of
// maxIter iterations less those of a run of none.
long allocationsAfterSetup(std::size_t vars, std::int32_t maxIter);

}  // namespace powell::bench
