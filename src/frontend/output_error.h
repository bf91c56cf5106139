#pragma once

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>

namespace powell {

// Output that could not be written (a stream or the history file); the
// message names it and gives the system's reason. Reported as
// "powell: <message>", exit status 1.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OutputError when a write to out has failed, with the system's
// reason from the write that failed.
inline void checkWritten(std::ostream& out, const char* name) {
  if (!out) {
    const int error = errno;
    throw OutputError(std::string("could not write ") + name + ": " +
                      (error != 0 ? std::strerror(error) : "write error"));
  }
}

}  // namespace powell
