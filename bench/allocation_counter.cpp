#include "allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Plain counter: everything measured here runs on one thread.
long allocations = 0;

}  // namespace

namespace powell::bench {

long allocationCount() { return allocations; }

}  // namespace powell::bench

// The array and nothrow forms of the standard library call this one, so it
// sees every allocation that the containers of the tool make.
void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null; a request of zero bytes still needs an address.
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }

void operator delete(void* block, std::size_t) noexcept { std::free(block); }
