#pragma once

#include <optional>
#include <span>

#include "minimizer/evaluation_gate.h"
#include "powell/minimize.hpp"

namespace powell {

// Estimates the noise of f at x, where f is fx, from its values at
// x + i·d, i = 1 … 6, evaluated through the gate as one batch for each
// spacing: d a millionth, then a thousandth, of each coordinate's magnitude
// max(1, |x_i|), the larger level read kept, and a third spacing where
// both tables point when neither reads noise. The signs of d's coordinates follow a fixed
// sequence, so the same run makes the same calls; a coordinate turns to
// the side of x where the box has room, and stays put where neither has.
// A stop of the gate ends the estimate, not the run: its verdict says so,
// and stoppedBy what stopped it (an interrupt the caller must still report).
NoiseEstimate probeNoise(EvaluationGate& gate, std::span<const double> x, double fx, const Options& options,
                         std::optional<Status>& stoppedBy);

}  // namespace powell
