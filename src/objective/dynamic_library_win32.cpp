#include <windows.h>

#include "objective/dynamic_library.h"

namespace powell::platform {

LibraryHandle loadLibrary(const std::string& path) {
  // The path goes to the loader exactly as typed, with Windows' own search rules.
  return LoadLibraryA(path.c_str());
}

SymbolAddress findSymbol(LibraryHandle library, const char* name) {
  // FARPROC to void(*)() is the one function-pointer cast GCC does not warn about.
  return reinterpret_cast<SymbolAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void releaseLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace powell::platform
