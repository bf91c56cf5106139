#include "minimizer/evaluation_store.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace powell {

EvaluationStore::EvaluationStore(std::span<const double> points, std::span<const double> values, std::size_t vars)
    : points_(points), values_(values), vars_(vars), used_(values.size(), false) {
  entries_.reserve(values.size());
  for (std::size_t index = 0; index < values.size(); ++index) {
    entries_.push_back({hashOf(points.subspan(index * vars, vars)), index});
  }
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
  });
}

const double* EvaluationStore::take(std::span<const double> x) {
  const std::uint64_t hash = hashOf(x);
  auto at = std::lower_bound(entries_.begin(), entries_.end(), hash,
                             [](const Entry& entry, std::uint64_t wanted) { return entry.hash < wanted; });
  for (; at != entries_.end() && at->hash == hash; ++at) {
    if (!used_[at->index] && std::memcmp(points_.data() + at->index * vars_, x.data(), x.size_bytes()) == 0) {
      used_[at->index] = true;
      return &values_[at->index];
    }
  }
  return nullptr;
}

// The bits of every coordinate, mixed a word at a time (the multiplier and
// the final fold are those of a 64-bit multiplicative hash): points that
// differ in any bit, the sign of a zero or the payload of a NaN included,
// almost never share a hash, and equal ones always do.
std::uint64_t EvaluationStore::hashOf(std::span<const double> x) {
  constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ULL;
  std::uint64_t hash = x.size();
  for (const double coordinate : x) {
    hash = (hash ^ std::bit_cast<std::uint64_t>(coordinate)) * multiplier;
    hash ^= hash >> 29;
  }
  return hash;
}

}  // namespace powell
