#include "objective/dynamic_library.h"

#include <utility>

namespace powell {

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
  if (this != &other) {
    reset();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void LoadedLibrary::reset() {
  if (handle_ != nullptr) {
    platform::releaseLibrary(std::exchange(handle_, nullptr));
  }
}

}  // namespace powell
