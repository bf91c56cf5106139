// Feeds arbitrary text to the argument conversions. Every argument must give
// a value or one of the four fixed failures, and the integer range test must
// agree with strtoll, whose 64 bits hold every value it has to judge.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/run_settings.h"
#include "fuzz_arguments.h"

namespace {

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkReal(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double expected = std::strtod(text, &end);
  const bool converts = end != text;
  const bool inRange = errno != ERANGE;
  try {
    const double value = powell::convertReal(text);
    require(converts && inRange && std::memcmp(&value, &expected, sizeof value) == 0);
  } catch (const std::invalid_argument& failure) {
    require(!converts && std::string(failure.what()) == "invalid stod argument");
  } catch (const std::out_of_range& failure) {
    require(converts && !inRange && std::string(failure.what()) == "stod argument out of range");
  }
}

void checkInteger(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long long wide = std::strtoll(text, &end, 10);
  const bool converts = end != text;
  const bool fits = errno != ERANGE && wide >= std::numeric_limits<std::int32_t>::min() &&
                    wide <= std::numeric_limits<std::int32_t>::max();
  try {
    const std::int32_t value = powell::convertInteger(text);
    require(converts && fits && value == wide);
  } catch (const std::invalid_argument& failure) {
    require(!converts && std::string(failure.what()) == "invalid stoi argument");
  } catch (const std::out_of_range& failure) {
    require(converts && !fits && std::string(failure.what()) == "stoi argument out of range");
  }
}

// A command line that converts must keep the path as typed and one
// coordinate per argument between it and the last three.
void checkSettings(const powell::fuzz::Arguments& arguments) {
  const int argc = arguments.argc();
  if (argc < powell::minimumArgumentCount) {
    return;
  }
  try {
    powell::Options options;
    const powell::RunSettings settings = powell::parseRunSettings(argc, arguments.argv(), options);
    require(settings.dllPath == arguments.argv()[1] && settings.vars == argc - 5 &&
            settings.startPoint.size() == static_cast<std::size_t>(settings.vars));
  } catch (const std::invalid_argument&) {
  } catch (const std::out_of_range&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const powell::fuzz::Arguments arguments(data, size);
  for (int i = 1; i < arguments.argc(); ++i) {
    checkReal(arguments.argv()[i]);
    checkInteger(arguments.argv()[i]);
  }
  checkSettings(arguments);
  return 0;
}
