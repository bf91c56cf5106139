#include <dlfcn.h>

#include "objective/dynamic_library.h"

namespace powell::platform {

LibraryHandle loadLibrary(const std::string& path) {
  // dlopen searches the system paths for a bare name; a user typing a file
  // name means the file in the current folder.
  const std::string resolved = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW: unresolved symbols fail here, not in the middle of a run.
  return dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
}

SymbolAddress findSymbol(LibraryHandle library, const char* name) {
  // POSIX guarantees that a data pointer from dlsym converts to a function pointer.
  return reinterpret_cast<SymbolAddress>(dlsym(library, name));
}

void releaseLibrary(LibraryHandle library) { dlclose(library); }

}  // namespace powell::platform
