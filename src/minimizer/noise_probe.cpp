#include "minimizer/noise_probe.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "minimizer/box.h"
#include "minimizer/noise_level.h"

namespace powell {
namespace {

// Seven values along the line: the difference table then has six orders,
// enough for three consecutive ones to agree above the first.
constexpr std::size_t newPoints = 6;
// The spacings read first, as fractions of each coordinate's magnitude. A
// millionth: the smooth part of f changes by about f''·10⁻¹² there, below
// the noise of most computations. A thousandth: noise that changes on a
// scale of its own (a mesh, an iterative solver's stopping test, ripples)
// looks smooth between points a millionth apart and shows here, while the
// smooth part's differences of the third order and beyond still fall below
// it. The larger level read is the one a run whose steps span both meets.
constexpr double spacings[] = {1e-6, 1e-3};
// When neither reads noise, one more table, this factor beyond the spacing
// on the side both tables point to.
constexpr double spacingFactor = 100.0;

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

// The step from one point of the line to the next, for spacing h; empty
// when the box leaves no coordinate room for six steps.
std::vector<double> lineStep(std::span<const double> x, double h, const std::vector<double>& signs,
                             const Box& box) {
  std::vector<double> step(x.size(), 0.0);
  bool moves = false;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double length = h * std::max(1.0, std::fabs(x[k]));
    for (const double sign : {signs[k], -signs[k]}) {
      const double last = x[k] + static_cast<double>(newPoints) * (sign * length);
      if (std::isfinite(last) && box.lower(k) <= last && last <= box.upper(k)) {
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

// The tables of one estimate, read one spacing at a time.
class NoiseTables {
 public:
  NoiseTables(EvaluationGate& gate, std::span<const double> x, double fx, const Options& options)
      : gate_(gate), x_(x), fx_(fx), box_(options, x.size()), signs_(signsAlongLine(x.size())),
        points_(newPoints * x.size()), values_(newPoints + 1) {}

  // The table at spacing h; nothing when the box leaves no room for it, or
  // when a stop of the gate came first (stopped() then says so).
  std::optional<TableReading> readAt(double h) {
    const std::vector<double> step = lineStep(x_, h, signs_, box_);
    if (step.empty()) {
      return std::nullopt;
    }
    const std::size_t vars = x_.size();
    for (std::size_t i = 0; i < newPoints; ++i) {
      for (std::size_t k = 0; k < vars; ++k) {
        points_[i * vars + k] = x_[k] + static_cast<double>(i + 1) * step[k];
      }
    }
    values_[0] = fx_;
    try {
      if (gate_.parallelism() > 1) {
        gate_.evaluateBatch(points_, std::span<double>(values_).subspan(1));
      } else {
        // One call at a time, as the run makes them: the time limit and a
        // stop request are then checked before each.
        for (std::size_t i = 0; i < newPoints; ++i) {
          values_[i + 1] = gate_(std::span<const double>(points_).subspan(i * vars, vars));
        }
      }
    } catch (const RunStopped& stop) {
      stoppedBy_ = stop.status;
      return std::nullopt;
    }
    // A value that is not a number says nothing of noise: the next table
    // looks along the other half of the line, which may lie where f is.
    if (!std::all_of(values_.begin(), values_.end(), [](double value) { return std::isfinite(value); })) {
      for (double& sign : signs_) {
        sign = -sign;
      }
    }
    return readDifferenceTable(values_);
  }

  bool stopped() const { return stoppedBy_.has_value(); }
  std::optional<Status> stoppedBy() const { return stoppedBy_; }

 private:
  EvaluationGate& gate_;
  std::span<const double> x_;
  double fx_;
  Box box_;
  std::vector<double> signs_;
  std::vector<double> points_;
  std::vector<double> values_;
  std::optional<Status> stoppedBy_;
};

}  // namespace

NoiseEstimate probeNoise(EvaluationGate& gate, std::span<const double> x, double fx, const Options& options,
                         std::optional<Status>& stoppedBy) {
  NoiseEstimate estimate;
  NoiseTables tables(gate, x, fx, options);
  const std::int64_t before = gate.evaluations();
  int tooSmall = 0;
  int tooLarge = 0;
  bool placed = false;
  const auto take = [&](double h) {
    const std::optional<TableReading> reading = tables.readAt(h);
    if (!reading) {
      return;
    }
    placed = true;
    if (reading->verdict == TableVerdict::noise) {
      if (!(estimate.absolute >= reading->level)) {  // the first, or a larger one
        estimate.absolute = reading->level;
        estimate.spacing = h;
      }
      estimate.verdict = NoiseVerdict::estimated;
      return;
    }
    (reading->verdict == TableVerdict::stepTooSmall ? tooSmall : tooLarge) += 1;
    if (estimate.verdict != NoiseVerdict::estimated) {
      estimate.verdict = verdictOf(reading->verdict);
      estimate.spacing = h;
    }
  };
  for (const double h : spacings) {
    if (!tables.stopped()) {
      take(h);
    }
  }
  if (!tables.stopped() && estimate.verdict != NoiseVerdict::estimated && placed) {
    // Both equal values: further apart; both too steep: closer; one of
    // each: between them.
    const double h = tooLarge == 0 ? spacings[1] * spacingFactor
                     : tooSmall == 0 ? spacings[0] / spacingFactor
                                     : std::sqrt(spacings[0] * spacings[1]);
    take(h);
  }
  stoppedBy = tables.stoppedBy();
  if (tables.stopped()) {
    estimate.verdict = NoiseVerdict::stopped;
  } else if (!placed) {
    estimate.verdict = NoiseVerdict::noRoom;
  }
  if (estimate.verdict == NoiseVerdict::estimated) {
    estimate.relative = fx != 0.0 ? estimate.absolute / std::fabs(fx) : std::numeric_limits<double>::quiet_NaN();
  } else {
    estimate.absolute = std::numeric_limits<double>::quiet_NaN();
  }
  estimate.evaluations = gate.evaluations() - before;
  return estimate;
}

}  // namespace powell
