#pragma once

#include <span>

namespace powell {

// What a difference table of values along a line says of their noise.
enum class TableVerdict {
  noise,          // the table's differences of several orders agree on a level
  stepTooSmall,   // half the neighbouring values are equal: the spacing is below f's resolution
  stepTooLarge,   // the values differ too much, or the orders never agree: f's own change dominates
};

struct TableReading {
  TableVerdict verdict = TableVerdict::stepTooLarge;
  double level = 0.0;  // the standard deviation of the noise, when verdict is noise
};

// The noise of f read from its values at equally spaced points of a line
// (at least 4, 7 or more recommended), by the difference-table method of
// Moré and Wild ("Estimating computational noise", SIAM J. Sci. Comput.,
// 2011). For values f_i = smooth(x_i) + e_i with independent e_i of
// standard deviation σ, the k-th differences of the smooth part vanish like
// h^k while those of the noise keep a variance of (2k)!/(k!)² σ²; so
// σ_k = sqrt(γ_k · mean of the squared k-th differences), γ_k = (k!)²/(2k)!,
// estimates σ once the noise dominates. It is taken from the lowest order k
// whose estimate agrees with the next two within a factor of 4 (the noise
// dominates there) and whose differences change sign (a smooth part would
// not). values is not changed.
TableReading readDifferenceTable(std::span<const double> values);

}  // namespace powell
