#pragma once

#include <vector>

namespace powell {

// A position, direction or displacement; contiguous because the objective
// receives the address of the first entry.
using Point = std::vector<double>;

}  // namespace powell
