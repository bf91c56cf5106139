#include "minimizer/noise_probe.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "minimizer/noise_level.h"

namespace powell {
namespace {

// Seven values along the line: the difference table then has six orders,
// enough for three consecutive ones to agree above the first.
constexpr std::size_t newPoints = 6;
// A millionth of a coordinate's magnitude: the smooth part of f changes by
// about f''·10⁻¹² there, below the noise of most simulations; the table
// says when it is not, and the spacing moves by this factor.
constexpr double firstSpacing = 1e-6;
constexpr double spacingFactor = 100.0;
constexpr int tablesAtMost = 3;

// ±1 for each coordinate from a fixed xorshift sequence: a direction
// oblique to the axes, the same on every platform.
std::vector<double> signsAlongLine(std::size_t vars) {
  std::vector<double> signs(vars);
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (double& sign : signs) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    sign = (state >> 63) != 0 ? -1.0 : 1.0;
  }
  return signs;
}

double bound(const std::vector<double>& bounds, std::size_t k, double otherwise) {
  return bounds.empty() ? otherwise : bounds[k];
}

// The step from one point of the line to the next, for spacing h; empty
// when the box leaves no coordinate room for six steps.
std::vector<double> lineStep(std::span<const double> x, double h, const std::vector<double>& signs,
                             const Options& options) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  std::vector<double> step(x.size(), 0.0);
  bool moves = false;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double length = h * std::max(1.0, std::fabs(x[k]));
    const double lower = bound(options.lower, k, -infinity);
    const double upper = bound(options.upper, k, infinity);
    for (const double sign : {signs[k], -signs[k]}) {
      const double last = x[k] + static_cast<double>(newPoints) * (sign * length);
      if (lower <= last && last <= upper) {
        step[k] = sign * length;
        moves = true;
        break;
      }
    }
  }
  return moves ? step : std::vector<double>();
}

NoiseVerdict verdictOf(TableVerdict verdict) {
  return verdict == TableVerdict::stepTooSmall ? NoiseVerdict::tooFlat : NoiseVerdict::tooSteep;
}

}  // namespace

NoiseEstimate probeNoise(EvaluationGate& gate, std::span<const double> x, double fx, const Options& options) {
  NoiseEstimate estimate;
  const std::size_t vars = x.size();
  const std::vector<double> signs = signsAlongLine(vars);
  const std::int64_t before = gate.evaluations();
  std::vector<double> points(newPoints * vars);
  std::vector<double> values(newPoints + 1);
  double h = firstSpacing;
  TableVerdict last = TableVerdict::noise;
  for (int table = 0; table < tablesAtMost; ++table) {
    const std::vector<double> step = lineStep(x, h, signs, options);
    if (step.empty()) {
      estimate.verdict = NoiseVerdict::noRoom;
      break;
    }
    for (std::size_t i = 0; i < newPoints; ++i) {
      for (std::size_t k = 0; k < vars; ++k) {
        points[i * vars + k] = x[k] + static_cast<double>(i + 1) * step[k];
      }
    }
    estimate.spacing = h;
    values[0] = fx;
    try {
      gate.evaluateBatch(points, std::span<double>(values).subspan(1));
    } catch (const RunStopped&) {
      estimate.verdict = NoiseVerdict::stopped;
      break;
    }
    const TableReading reading = readDifferenceTable(values);
    if (reading.verdict == TableVerdict::noise) {
      estimate.verdict = NoiseVerdict::estimated;
      estimate.absolute = reading.level;
      estimate.relative = fx != 0.0 ? reading.level / std::fabs(fx) : std::numeric_limits<double>::quiet_NaN();
      break;
    }
    estimate.verdict = verdictOf(reading.verdict);
    // Turning back would try a spacing the table has already refused.
    if (table > 0 && reading.verdict != last) {
      break;
    }
    last = reading.verdict;
    h = reading.verdict == TableVerdict::stepTooSmall ? h * spacingFactor : h / spacingFactor;
  }
  estimate.evaluations = gate.evaluations() - before;
  return estimate;
}

}  // namespace powell
