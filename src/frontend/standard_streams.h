#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <streambuf>

namespace powell {

// Standard output as the tool's own. With --json it must hold the one JSON
// object and nothing else, but an objective may write to it (printf,
// std::cout, write(1, ...)) and so break every reader of that object. Taken
// before the library is loaded: the tool keeps a private duplicate of
// standard output and writes there, and descriptor 1 itself is pointed at
// standard error, where whatever the objective writes then lands. The C
// library's stdout, which the objective's printf and std::cout write
// through, is line-buffered, so that its lines reach standard error in
// order with the tool's own (Windows' C library buffers it in blocks all
// the same).
class ToolStandardOutput {
 public:
  // take: keep standard output for the tool (--json); otherwise the tool
  // writes to std::cout and nothing changes.
  explicit ToolStandardOutput(bool take);
  ToolStandardOutput(const ToolStandardOutput&) = delete;
  ToolStandardOutput& operator=(const ToolStandardOutput&) = delete;
  // Flushes the tool's output, and the objective's text still in the C
  // library's stdout buffer, so that none of it is lost.
  ~ToolStandardOutput();

  // Where the tool's standard output goes, as a stream and as a descriptor
  // (for a report written where streams cannot be used: a signal handler).
  std::ostream& stream();
  int descriptor() const { return descriptor_ != -1 ? descriptor_ : 1; }

 private:
  // A buffered stream onto a file descriptor; a failed write leaves errno
  // set, as the checks of written output expect.
  class DescriptorBuffer final : public std::streambuf {
   public:
    explicit DescriptorBuffer(int descriptor);

   protected:
    int_type overflow(int_type c) override;
    int sync() override;

   private:
    static constexpr std::size_t bufferSize = 4096;
    int descriptor_;
    std::array<char, bufferSize> buffer_{};
  };

  int descriptor_ = -1;  // the private duplicate, or -1 when not taken
  DescriptorBuffer buffer_;
  std::ostream stream_;
};

// While it lives, when active, a write to a pipe whose reader has gone
// fails (EPIPE) instead of ending the process by SIGPIPE, so that the tool
// can go on without that stream. A SIGPIPE that was already ignored stays
// ignored; Windows has no SIGPIPE and nothing to do.
class BrokenPipesIgnored {
 public:
  explicit BrokenPipesIgnored(bool active);
  BrokenPipesIgnored(const BrokenPipesIgnored&) = delete;
  BrokenPipesIgnored& operator=(const BrokenPipesIgnored&) = delete;
  ~BrokenPipesIgnored();

 private:
  bool restore_ = false;  // SIGPIPE was at its default, which comes back
};

// One implementation per operating system (BrokenPipesIgnored's too):

// Duplicates standard output to a new descriptor that child processes do
// not inherit, then points descriptor 1 at standard error. Returns the new
// descriptor, or -1 when either step failed, standard output then left as
// it was.
int divertStandardOutput();

// Writes up to size bytes of data to descriptor (again when a signal cut
// the write short); returns how many were written, or -1 with errno set.
std::ptrdiff_t writeToDescriptor(int descriptor, const char* data, std::size_t size);

void closeDescriptor(int descriptor);

// Writes all of data to descriptor through writeToDescriptor; false when a
// write failed (errno set). Allocates nothing, so a signal handler may use it.
bool writeAllToDescriptor(int descriptor, const char* data, std::size_t size);

}  // namespace powell
