#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Child processes for objectives that run outside the tool: the programs of
// --command and the workers of --jobs. One implementation per operating
// system; on Windows the tool refuses both options (runsChildProcesses() is
// false there) and none of the others is called.
//
// Nothing a child starts outlives the tool. Each child leads a process group
// of its own, which killChild ends as a whole; a child dies with the thread
// that started it (on Linux the parent-death signal, SIGKILL), so children
// are started from the thread that lives as long as the run, the main one;
// and a guard process that the tool starts with its first child kills every
// group still live when the tool ends by any means, SIGKILL included, so
// that what a program started in the background goes too.
namespace powell::platform {

// Whether this build can run objectives as child processes.
bool runsChildProcesses();

// The file of the running tool, for starting its workers.
std::string ownExecutable();

// How a child's standard descriptors are set up; standard input is always
// the null device.
enum class ChildPipes {
  output,  // a program: its standard output and error come to us
  worker,  // a worker: descriptor 3 reads from us, descriptor 4 writes to
           // us, standard output and error are ours
};

// A started child and our ends of its pipes (-1 when not piped).
struct Child {
  std::int64_t id = 0;  // also its process group's
  int input = -1;       // worker: to its descriptor 3
  int output = -1;      // program: its standard output; worker: its descriptor 4
  int errors = -1;      // program: its standard error
  int guarded = -1;     // its place in the guard's list, -1 when it has none
};

// Starts argv[0] (looked up in PATH when it has no slash) with argv.
// Throws std::runtime_error with the system's reason when it cannot start.
Child startChild(const std::vector<std::string>& argv, ChildPipes pipes);

// Waits until one of streams has data or is closed, or timeoutMs passes,
// or a signal arrives; marks those that have in ready.
void waitForStreams(std::span<const int> streams, std::span<bool> ready, int timeoutMs);

// Reads what stream holds, at most size bytes: the count, 0 at its end,
// -1 on an error.
long readStream(int stream, char* buffer, std::size_t size);

// Writes all of data; false when the reader has gone (never a signal).
bool writeStream(int stream, const void* data, std::size_t size);

// Closes our end of a pipe and sets it to -1; nothing for -1.
void closeStream(int& stream);

// How a child ended.
struct ChildEnd {
  bool succeeded = false;  // exited with status 0
  std::string how;         // "exited with status 3", "was killed by signal 11 (SIGSEGV)"
};

// True, with end filled, when the child itself has ended, whatever it left
// running in its group; false while it runs. Never waits, and leaves the
// child to killChild, which every child must reach.
bool childEnded(const Child& child, ChildEnd& end);

// Kills the child's process group at once (SIGKILL on POSIX), with what is
// left of it after the child ended, and reaps the child.
void killChild(Child& child);

}  // namespace powell::platform
