#pragma once

#include <atomic>

namespace powell {

// Turns SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on Windows) into
// a stop request while it lives, so a run can end at the next evaluation
// and still report; a second signal ends the process at once. A signal
// that was ignored when the watch began stays ignored (nohup). What the
// signal interrupts in the tool starts again rather than fail. Windows ends
// a process whose console closes as soon as it has been told, so there the
// history's rows are written and the run cannot report. One implementation
// per operating system.
class InterruptWatch {
 public:
  InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  ~InterruptWatch();

  // Non-zero once a signal has arrived: the run's stop request.
  const std::atomic<int>* request() const;

  // The exit status that tells a shell which signal ended the run, 128 and
  // its number: 130 for SIGINT or Ctrl-C, 143 for SIGTERM or Ctrl-Break,
  // 129 for SIGHUP.
  int exitStatus() const;
};

// Puts something unusable on a closed standard output or error, so that no
// file opened later takes its place and a write there fails as it should.
void reserveStandardStreams();

}  // namespace powell
