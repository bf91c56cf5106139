#include "frontend/transcript.h"

#include <cmath>
#include <cstddef>
#include <ostream>

namespace powell {
namespace {

// Values closer to zero than this print as 0 in the result block.
constexpr double shownZeroThreshold = 1e-5;

}  // namespace

void writeBanner(std::ostream& out, const RunSettings& settings, const Options& options) {
  out << "Starting Powell Optimization..." << std::endl;
  out << "DLL: " << settings.dllPath << " | Vars: " << settings.vars << std::endl;
  out << "Eps: " << options.eps << " | MaxIter: " << options.maxIter << " | Step: " << options.step << std::endl;
  out << "------------------------------------------" << std::endl;
}

void writeIterationLine(std::ostream& out, std::int32_t iteration, double f, double delta) {
  out << "Iteration " << iteration << ": F = " << f << " (delta: " << delta << ")" << std::endl;
}

double shownMinimum(double f) { return std::fabs(f) < shownZeroThreshold ? 0.0 : f; }

const char* statusLine(Status status) {
  switch (status) {
    case Status::converged:
      return "CONVERGED";
    case Status::maxIterations:
      return "MAX ITERATIONS REACHED";
    case Status::stoppedByCallback:
      return "STOPPED";
    case Status::evaluationLimit:
      return "EVALUATION LIMIT REACHED";
    case Status::timeLimit:
      return "TIME LIMIT REACHED";
    case Status::targetReached:
      return "TARGET REACHED";
    case Status::interrupted:
      return "INTERRUPTED";
  }
  return "MAX ITERATIONS REACHED";
}

void writeResultBlock(std::ostream& out, Status status, std::span<const double> x, double fFinal,
                      std::int32_t iterations) {
  out << "\n========================================\n";
  out << "RESULT: " << statusLine(status) << std::endl;
  for (std::size_t i = 0; i < x.size(); ++i) {
    out << "x[" << i << "] = " << x[i] << std::endl;
  }
  out << "F(min) = " << shownMinimum(fFinal) << std::endl;
  out << "Iterations: " << iterations << std::endl;
  out << "========================================\n";
}

void writeArgumentCountError(std::ostream& err, int argc) {
  err << "Error: Not enough arguments! Received: " << argc << std::endl;
}

void writeRuntimeError(std::ostream& err, const char* message) {
  err << "RUNTIME ERROR: " << message << std::endl;
}

}  // namespace powell
