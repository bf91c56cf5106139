#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "powell/minimize.hpp"

namespace powell {

// The converted command line: LIB x0 ... x(n-1), with the trailing eps,
// maxIter and step kept in the run's Options beside the other settings.
struct RunSettings {
  std::string dllPath;             // objective library, exactly as typed; with --command, the command
  bool program = false;            // the objective is the program of --command, not a library
  std::int32_t vars = 0;           // number of coordinates n
  std::vector<double> startPoint;  // x0 ... x(n-1)
  std::optional<std::string> objectiveArg;  // --objective-arg, handed to LIB's targetInit
};

// The fewest arguments, program name included, that make a run: the
// library, one coordinate and the three trailing numbers.
inline constexpr int minimumArgumentCount = 6;

// The most variables a run may have. The model method holds about 11 n²
// doubles (8.8 GB at n = 10,000, 35 GB at 20,000) and its first model alone
// takes 2n + 1 evaluations; the basic method holds n² (0.8 GB). Runs with
// derivative-free methods are of tens to a few thousand variables: past
// this, a run would need more memory than a common machine has, and is
// refused with one line before anything is allocated.
inline constexpr std::size_t maximumVariables = 10000;

// The largest file that --start=@FILE, --lower=@FILE or --upper=@FILE
// reads: maximumVariables numbers in round-trip text take at most 250 KB,
// so 16 MiB leaves room for any spacing or digits a script writes, while a
// device or a file named by mistake (/dev/zero, a data file of gigabytes)
// is refused after 16 MiB instead of filling the memory.
inline constexpr std::size_t largestListFile = std::size_t{16} << 20;

// Roughly the memory a method holds at n variables: what a run that fails
// to allocate it is told.
double approximateMemoryBytes(std::size_t variables, Method method);

// The line for a run whose memory could not be allocated (std::bad_alloc),
// for "powell: " to stand before: the method and n, and what they hold.
std::string outOfMemoryText(std::size_t variables, Method method);

// Converts a real argument with strtod: the longest valid prefix after
// leading white space. Throws std::invalid_argument when nothing converts and
// std::out_of_range when strtod reports a range error.
double convertReal(const char* text);

// Converts an integer argument with strtol in base 10, same prefix rules, and
// requires the 32-bit signed range whatever the width of long.
std::int32_t convertInteger(const char* text);

// Builds the settings from argv and writes eps, maxIter and step to options;
// argc must be at least minimumArgumentCount. Converts the coordinates
// first, then eps, maxIter and step; the first failure throws, later
// arguments are not looked at and options keeps what it had.
RunSettings parseRunSettings(int argc, const char* const* argv, Options& options);

// A bound given as one value (--lower=0) holds for every variable, so that a
// run with many variables needs no list of n copies; a list of any other
// length is left for the bounds check to refuse.
void applySingleBoundsToAll(Options& options, std::size_t variables);

}  // namespace powell
