#include "minimizer/noise_level.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace powell {
namespace {

// Values that differ by more than this fraction of the largest modulus
// change too much along the line for their noise to show in a few
// differences: the spacing should shrink.
constexpr double largestRelativeSpread = 0.1;
// Estimates from consecutive orders that agree within this factor are
// taken as the noise's own level; the smooth part's contribution falls by
// a factor of order h with each order, the noise's stays.
constexpr double agreementFactor = 4.0;
// How many orders must agree, the one read included.
constexpr std::size_t agreeingOrders = 3;

}  // namespace

TableReading readDifferenceTable(std::span<const double> values) {
  const std::size_t count = values.size();
  if (count < agreeingOrders + 1) {
    return {};
  }
  if (!std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); })) {
    return {TableVerdict::stepTooLarge, 0.0};
  }
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double scale = std::max(std::fabs(*low), std::fabs(*high));
  if (*high - *low > largestRelativeSpread * scale) {
    return {TableVerdict::stepTooLarge, 0.0};
  }
  // The table in units of a power of 2 near the values' size, exact both
  // ways: squares of differences of values near 1e300 would overflow, and
  // near 1e-300 they would underflow to 0.
  int exponent = 0;
  std::frexp(scale, &exponent);
  std::vector<double> differences(values.begin(), values.end());
  for (double& value : differences) {
    value = std::ldexp(value, -exponent);
  }
  std::vector<double> levels(count, 0.0);     // σ_k for k = 1 .. count - 1
  std::vector<bool> signChanges(count, false);
  double gamma = 1.0;                          // γ_0
  for (std::size_t order = 1; order < count; ++order) {
    const std::size_t length = count - order;
    std::size_t zeros = 0;
    for (std::size_t i = 0; i < length; ++i) {
      differences[i] = differences[i + 1] - differences[i];
      zeros += differences[i] == 0.0 ? 1 : 0;
    }
    if (order == 1 && 2 * zeros >= count) {
      return {TableVerdict::stepTooSmall, 0.0};
    }
    gamma = gamma * 0.5 * (static_cast<double>(order) / static_cast<double>(2 * order - 1));
    double squares = 0.0;
    double smallest = differences[0];
    double largest = differences[0];
    for (std::size_t i = 0; i < length; ++i) {
      squares = squares + differences[i] * differences[i];
      smallest = std::min(smallest, differences[i]);
      largest = std::max(largest, differences[i]);
    }
    levels[order] = std::sqrt(gamma * (squares / static_cast<double>(length)));
    signChanges[order] = smallest < 0.0 && largest > 0.0;
  }
  for (std::size_t order = 1; order + agreeingOrders - 1 < count; ++order) {
    const auto first = levels.begin() + static_cast<std::ptrdiff_t>(order);
    const auto [lowest, highest] = std::minmax_element(first, first + static_cast<std::ptrdiff_t>(agreeingOrders));
    if (*highest <= agreementFactor * *lowest && signChanges[order]) {
      return {TableVerdict::noise, std::ldexp(levels[order], exponent)};
    }
  }
  return {TableVerdict::stepTooLarge, 0.0};
}

}  // namespace powell
