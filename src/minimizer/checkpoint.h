#pragma once

#include <cstddef>
#include <functional>

namespace powell {

// Called by a method every so often inside computations that can run long
// between two calls of the objective (every few milliseconds of work at
// most), so that the time limit and a stop request end the run there too:
// it throws RunStopped when they do. Storing one costs an allocation, so
// methods take it by pointer, null meaning none.
using Checkpoint = std::function<void()>;

inline void reach(const Checkpoint* checkpoint) {
  if (checkpoint != nullptr) {
    (*checkpoint)();
  }
}

// Rows of a matrix between two checkpoints in a pass over its rows. A row
// is O(n) work, so passes of O(m n) or O(n²) work are cut into pieces of
// under a millisecond at n = 3000 while the test, once per row or block of
// rows, costs nothing measurable; passes of fewer rows (n < 128) never
// reach it.
constexpr std::size_t rowsPerCheckpoint = 256;

// For a loop over rows: reaches the checkpoint at row rowsPerCheckpoint and
// at every multiple of it, never at row 0, so that short passes pay nothing.
inline void reachEveryFewRows(const Checkpoint* checkpoint, std::size_t row) {
  if (row % rowsPerCheckpoint == 0 && row != 0) {
    reach(checkpoint);
  }
}

}  // namespace powell
