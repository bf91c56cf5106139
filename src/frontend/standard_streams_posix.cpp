#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "frontend/standard_streams.h"

namespace powell {

int divertStandardOutput() {
  // Above the three standard descriptors, and closed in a child the
  // objective starts, which would otherwise hold the reader of stdout open.
  constexpr int firstFree = 3;
  const int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, firstFree);
  if (kept == -1) {
    return -1;
  }
  if (dup2(STDERR_FILENO, STDOUT_FILENO) == -1) {
    close(kept);
    return -1;
  }
  return kept;
}

std::ptrdiff_t writeToDescriptor(int descriptor, const char* data, std::size_t size) {
  ssize_t written = 0;
  do {
    written = write(descriptor, data, size);
  } while (written == -1 && errno == EINTR);
  return written;
}

void closeDescriptor(int descriptor) { close(descriptor); }

BrokenPipesIgnored::BrokenPipesIgnored(bool active) {
  struct sigaction previous {};
  if (!active || sigaction(SIGPIPE, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  restore_ = sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

BrokenPipesIgnored::~BrokenPipesIgnored() {
  if (restore_) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(SIGPIPE, &standard, nullptr);
  }
}

}  // namespace powell
