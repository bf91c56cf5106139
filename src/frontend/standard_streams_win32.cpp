#include <io.h>

#include <algorithm>
#include <climits>

#include "frontend/standard_streams.h"

namespace powell {

// The C runtime's descriptors, which the objective's printf and std::cout
// write through as well: _dup2 onto descriptor 1 also points the process's
// standard output handle at standard error.
int divertStandardOutput() {
  constexpr int standardOutput = 1;
  constexpr int standardError = 2;
  const int kept = _dup(standardOutput);
  if (kept == -1) {
    return -1;
  }
  if (_dup2(standardError, standardOutput) != 0) {
    _close(kept);
    return -1;
  }
  return kept;
}

// The duplicate keeps standard output's text mode, so lines end as they
// did through std::cout.
std::ptrdiff_t writeToDescriptor(int descriptor, const char* data, std::size_t size) {
  return _write(descriptor, data, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

void closeDescriptor(int descriptor) { _close(descriptor); }

// A write to a pipe whose reader has gone simply fails here.
BrokenPipesIgnored::BrokenPipesIgnored(bool) {}

BrokenPipesIgnored::~BrokenPipesIgnored() = default;

}  // namespace powell
