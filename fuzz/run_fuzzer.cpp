// Runs the whole tool in process on arbitrary command lines. The first byte
// of an input picks the objective library, from working ones to files that
// do not load; the rest are the arguments (see fuzz_arguments.h), the first
// of which is replaced by the picked library. Whatever comes in, the run must
// end with a whole transcript and status 0, or one error line and status 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "frontend/run.h"
#include "frontend/run_settings.h"
#include "fuzz_arguments.h"

namespace {

// More coordinates only repeat the same code, and slow each input down.
constexpr std::size_t maxArguments = 24;
// A few iterations reach every path of the iteration; more only cost time.
constexpr std::int32_t maxIterations = 3;

const char* const libraries[] = {
    POWELL_OBJECTIVE_DIR "/ones_bowl" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/nan_everywhere" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/inf_everywhere" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/nan_half" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/no_target" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/not_a_library" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/truncated" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/folder" POWELL_LIBRARY_SUFFIX,
    POWELL_OBJECTIVE_DIR "/missing" POWELL_LIBRARY_SUFFIX,
};

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Lowers a maxIter that converts above the cap; anything else stays as typed.
void capIterations(powell::fuzz::Arguments& arguments) {
  const int index = arguments.argc() - 2;
  try {
    if (powell::convertInteger(arguments.argv()[index]) > maxIterations) {
      arguments.replace(index, std::to_string(maxIterations));
    }
  } catch (const std::exception&) {
  }
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool isOneErrorLine(const std::string& err) {
  const bool oneLine = !err.empty() && err.find('\n') == err.size() - 1;
  return oneLine && (startsWith(err, "RUNTIME ERROR: ") || startsWith(err, "Error: Not enough arguments! Received: "));
}

bool endsWithResultBlock(const std::string& out) {
  const std::string closing = "\nIterations: ";
  const std::string rule = "========================================\n";
  return out.size() > rule.size() && out.compare(out.size() - rule.size(), rule.size(), rule) == 0 &&
         out.find(closing) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  powell::fuzz::Arguments arguments(data + 1, size - 1);
  if (arguments.count() > maxArguments) {
    return -1;  // not worth keeping in the corpus
  }
  if (arguments.count() > 0) {
    arguments.replace(1, libraries[data[0] % std::size(libraries)]);
  }
  if (arguments.argc() >= powell::minimumArgumentCount) {
    capIterations(arguments);
  }
  std::ostringstream out;
  std::ostringstream err;
  const int status = powell::runTool(arguments.argc(), arguments.argv(), out, err);
  if (status == powell::exitSuccess) {
    require(err.str().empty() && startsWith(out.str(), "Starting Powell Optimization...\n") &&
            endsWithResultBlock(out.str()));
  } else {
    require(status == powell::exitFailure && isOneErrorLine(err.str()));
    require(arguments.argc() >= powell::minimumArgumentCount || out.str().empty());
  }
  return 0;
}
