#include <stdexcept>

#include "objective/child_process.h"

// The Windows build runs objectives in the tool only: it refuses --command
// and --jobs above 1 before a run starts (runsChildProcesses() is false),
// so nothing below is ever reached there, and no process of the tool's can
// outlive it. (Were children to come, a job object with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE would stand for the process groups,
// the parent-death signal and the guard at once.)
namespace powell::platform {
namespace {

[[noreturn]] void unavailable() {
  throw std::runtime_error("objectives in child processes are not available on Windows");
}

}  // namespace

bool runsChildProcesses() { return false; }

std::string ownExecutable() { unavailable(); }

Child startChild(const std::vector<std::string>&, ChildPipes) { unavailable(); }

void waitForStreams(std::span<const int>, std::span<bool>, int) { unavailable(); }

long readStream(int, char*, std::size_t) { unavailable(); }

bool writeStream(int, const void*, std::size_t) { unavailable(); }

void closeStream(int& stream) { stream = -1; }

bool childEnded(const Child&, ChildEnd&) { unavailable(); }

void killChild(Child&) { unavailable(); }

}  // namespace powell::platform
