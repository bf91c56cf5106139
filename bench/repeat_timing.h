#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace powell::bench {

// How often a comparison driver repeats its minimisation to time it: the
// value of POWELL_BENCH_REPEAT, or 0 when it is unset.
inline int repeatCount() {
  const char* text = std::getenv("POWELL_BENCH_REPEAT");
  return text == nullptr ? 0 : std::atoi(text);
}

// The median wall time in seconds of count calls of minimise, each timed
// alone, so start-up and the loading of the library stay outside.
template <typename Minimise>
double medianSeconds(int count, Minimise minimise) {
  std::vector<double> seconds;
  for (int i = 0; i < count; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    minimise();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace powell::bench
