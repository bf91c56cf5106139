#pragma once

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

}  // namespace powell
