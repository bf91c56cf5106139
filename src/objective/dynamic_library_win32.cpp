#include <windows.h>

#include "objective/dynamic_library.h"

namespace powell::platform {
namespace {

// The system's text for the calling thread's last error, without its line end.
std::string lastErrorText() {
  const DWORD error = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

LibraryHandle loadLibrary(const std::string& path, std::string* reason) {
  // The path goes to the loader exactly as typed, with Windows' own search rules.
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr && reason != nullptr) {
    *reason = lastErrorText();
  }
  return library;
}

SymbolAddress findSymbol(LibraryHandle library, const char* name, std::string* reason) {
  // FARPROC to void(*)() is the one function-pointer cast GCC does not warn about.
  const auto symbol = reinterpret_cast<SymbolAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
  if (symbol == nullptr && reason != nullptr) {
    *reason = lastErrorText();
  }
  return symbol;
}

bool isFunction(LibraryHandle, SymbolAddress symbol) {
  // An export is code when the pages it lies in may be executed.
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(reinterpret_cast<const void*>(symbol), &region, sizeof region) == 0) {
    return false;
  }
  constexpr DWORD executable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return (region.Protect & executable) != 0;
}

std::string libraryFile(LibraryHandle library, SymbolAddress) {
  char path[32768];
  const DWORD length = GetModuleFileNameA(static_cast<HMODULE>(library), path, sizeof path);
  return length == 0 || length >= sizeof path ? std::string() : std::string(path, length);
}

void releaseLibrary(LibraryHandle library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace powell::platform
