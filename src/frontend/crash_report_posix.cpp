#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "frontend/crash_report.h"
#include "frontend/standard_streams.h"

namespace powell {
namespace {

struct FatalSignal {
  int number;
  const char* what;
};

constexpr FatalSignal fatalSignals[] = {
    {SIGSEGV, "crashed: segmentation fault (SIGSEGV)"},
    {SIGBUS, "crashed: bus error (SIGBUS)"},
    {SIGFPE, "crashed: arithmetic exception (SIGFPE)"},
    {SIGILL, "crashed: illegal instruction (SIGILL)"},
    {SIGABRT, "aborted (SIGABRT)"},
};

// A stack of its own, so that a stack overflow in the objective is
// reported too; set up once, in static storage, for the life of the process.
void useAlternateStack() {
  static const bool installed = [] {
    constexpr std::size_t stackBytes = 1 << 16;
    alignas(16) static char stack[stackBytes];
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = stackBytes;
    return sigaltstack(&alternate, nullptr) == 0;
  }();
  (void)installed;
}

extern "C" void onFatalSignal(int number) {
  for (const FatalSignal& fatal : fatalSignals) {
    if (fatal.number == number) {
      reportProcessEnd(fatal.what);
    }
  }
  // End as the signal would have ended the process without the guard.
  signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
}

}  // namespace

namespace platform {

void watchForCrashes(bool watch) {
  if (watch) {
    useAlternateStack();
  }
  for (const FatalSignal& fatal : fatalSignals) {
    struct sigaction action {};
    action.sa_handler = watch ? onFatalSignal : SIG_DFL;
    action.sa_flags = watch ? SA_ONSTACK : 0;
    sigemptyset(&action.sa_mask);
    sigaction(fatal.number, &action, nullptr);
  }
}

void writeToStream(int stream, const char* text, std::size_t size) { writeAllToDescriptor(stream, text, size); }

}  // namespace platform
}  // namespace powell
