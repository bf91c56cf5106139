#pragma once

#include <string>

namespace powell {

// The three loader operations, one implementation file per operating system.
namespace platform {

// Opaque handle of a loaded library; null means "not loaded".
using LibraryHandle = void*;

// A symbol's address, as a generic function pointer.
using SymbolAddress = void (*)();

// Loads the library at path; returns null when it cannot be loaded, and then
// puts the loader's own reason in *reason when that is given.
LibraryHandle loadLibrary(const std::string& path, std::string* reason = nullptr);

// Looks up an exported symbol; returns null when the library lacks it, with
// the loader's reason in *reason when that is given.
SymbolAddress findSymbol(LibraryHandle library, const char* name, std::string* reason = nullptr);

// True when an exported symbol's address is code rather than data.
bool isFunction(LibraryHandle library, SymbolAddress symbol);

// The file the system loaded for a library holding symbol, as the loader
// names it; empty when it cannot tell.
std::string libraryFile(LibraryHandle library, SymbolAddress symbol);

// Releases a library that loadLibrary returned; the result is ignored.
void releaseLibrary(LibraryHandle library);

}  // namespace platform

// Owns a loaded library and releases it exactly once.
class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  explicit LoadedLibrary(platform::LibraryHandle handle) : handle_(handle) {}
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  LoadedLibrary(LoadedLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
  ~LoadedLibrary() { reset(); }

  platform::LibraryHandle get() const { return handle_; }
  bool empty() const { return handle_ == nullptr; }

  // Releases the library now, if one is held; later calls do nothing.
  void reset();

 private:
  platform::LibraryHandle handle_ = nullptr;
};

}  // namespace powell
