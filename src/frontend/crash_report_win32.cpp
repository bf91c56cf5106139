#include <windows.h>

#include <io.h>

#include "frontend/crash_report.h"

namespace powell {
namespace {

// The filter that was there before the guard's, put back after it.
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

const char* describe(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "crashed: access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "crashed: stack overflow";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "crashed: integer division by zero";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "crashed: illegal instruction";
    default:
      return "crashed: unhandled exception";
  }
}

// The process then ends with the exception's code, as it would have.
LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* exception) {
  reportProcessEnd(describe(exception->ExceptionRecord->ExceptionCode));
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

namespace platform {

void watchForCrashes(bool watch) {
  if (watch) {
    previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
  } else {
    SetUnhandledExceptionFilter(previousFilter);
  }
}

// Straight to the system's handle: the C library's _write takes a lock on
// the descriptor, which an objective that crashed inside a write may hold.
void writeToStream(int stream, const char* text, std::size_t size) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
  DWORD written = 0;
  while (size > 0 && WriteFile(handle, text, static_cast<DWORD>(size), &written, nullptr) && written > 0) {
    text += written;
    size -= written;
  }
}


}  // namespace platform
}  // namespace powell
