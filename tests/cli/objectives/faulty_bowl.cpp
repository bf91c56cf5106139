// The worked-case quadratic of counting_quadratic.c, with faults a user's
// objective has, chosen by the environment so that one library serves every
// check:
//   POWELL_FAIL_AT=k     call k fails ...
//   POWELL_FAIL_HOW=...  ... by "crash" (SIGSEGV, as a stray pointer gives,
//                        the default), "throw" (std::runtime_error out of
//                        targetFunction, as a C++ objective lets it escape),
//                        "abort", "exit" (exit(3), as a Fortran STOP does)
//                        or "hang" (a call that never returns)
//   POWELL_FAIL_TEXT=... the exception's text (default "objective failed at
//                        call k"), line breaks and all
//   POWELL_CALL_MS=m     every call first sleeps m milliseconds
//   POWELL_CHATTY=1      every call writes to stdout as objectives do: a
//                        line each by printf, std::cout and write(1, ...),
//                        and printf text that no line end follows
// Each finished call appends its number to the file POWELL_CALLS_LOG names,
// so a test knows which calls were made even when the process dies.
// Compiled as C++ so that the exception is a real C++ one.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include <powell/objective.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace {

// The system's own sleep: std::this_thread would tie the DLL to the MinGW
// thread library's DLL.
void pause(long milliseconds) {
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(milliseconds));
#else
  const timespec interval = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&interval, nullptr);
#endif
}

// The descriptor's own write, past every buffer.
void writeStandardOutput(const std::string& text) {
#if defined(_WIN32)
  _write(1, text.data(), static_cast<unsigned>(text.size()));
#else
  if (write(1, text.data(), text.size()) < 0) {
    std::perror("write");
  }
#endif
}

void chatter(long call) {
  std::printf("printf chatter %ld\n", call);
  std::cout << "cout chatter " << call << std::endl;
  writeStandardOutput("write chatter " + std::to_string(call) + "\n");
  std::printf("[unfinished %ld]", call);
}

long calls = 0;

long numberFrom(const char* variable) {
  const char* text = std::getenv(variable);
  return text != nullptr ? std::strtol(text, nullptr, 10) : 0;
}

void fail(long call) {
  const char* how = std::getenv("POWELL_FAIL_HOW");
  if (how != nullptr && std::strcmp(how, "throw") == 0) {
    const char* text = std::getenv("POWELL_FAIL_TEXT");
    throw std::runtime_error(text != nullptr ? text : "objective failed at call " + std::to_string(call));
  }
  if (how != nullptr && std::strcmp(how, "abort") == 0) {
    std::abort();
  }
  if (how != nullptr && std::strcmp(how, "exit") == 0) {
    std::exit(3);
  }
  if (how != nullptr && std::strcmp(how, "hang") == 0) {
    while (true) {
      pause(1000);
    }
  }
  // Raised rather than caused, so that a sanitizer build crashes the same way.
  std::raise(SIGSEGV);
}

void logCall(long call) {
  const char* path = std::getenv("POWELL_CALLS_LOG");
  if (path == nullptr) {
    return;
  }
  if (std::FILE* log = std::fopen(path, "ab")) {
    std::fprintf(log, "%ld\n", call);
    std::fclose(log);
  }
}

}  // namespace

double targetFunction(const double* x, int32_t n) {
  (void)n;
  const long call = ++calls;
  if (const long milliseconds = numberFrom("POWELL_CALL_MS"); milliseconds > 0) {
    pause(milliseconds);
  }
  if (call == numberFrom("POWELL_FAIL_AT")) {
    fail(call);
  }
  logCall(call);
  if (numberFrom("POWELL_CHATTY") != 0) {
    chatter(call);
  }
  const double u = x[0] - 1.0;
  const double v = x[1] + 2.0;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
}
