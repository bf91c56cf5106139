#pragma once

namespace powell::bench {

// Heap allocations made through operator new in this process so far.
long allocationCount();

}  // namespace powell::bench
