// Times powell's minimisation stage in-process, for the comparison's time
// per evaluation: the same arguments as the tool, the tool's own argument
// conversion, library binding and minimisation stage, repeated POWELL_BENCH_REPEAT
// times (default 1) without the transcript. Prints "seconds S", the median.
#include <cstdio>
#include <exception>

#include "eval_cost.h"
#include "frontend/run_settings.h"
#include "objective/objective_binding.h"
#include "repeat_timing.h"
#include "transcript_options.h"

int main(int argc, char** argv) {
  if (argc < powell::minimumArgumentCount) {
    std::fprintf(stderr, "usage: powell_timed LIB x0 [x1 ...] eps maxIter step\n");
    return 2;
  }
  try {
    powell::bench::DiscardStream progress;
    powell::Options options = powell::bench::transcriptOptions(progress);
    const powell::RunSettings settings = powell::parseRunSettings(argc, argv, options);
    powell::LoadedLibrary library;
    const powell::ObjectiveFn targetFunction = powell::bindObjective(settings.dllPath, library);
    const int repeats = powell::bench::repeatCount();
    const double seconds = powell::bench::medianSeconds(repeats > 0 ? repeats : 1, [&] {
      powell::minimize(targetFunction, settings.startPoint, options);
    });
    std::printf("seconds %.9g\n", seconds);
    powell::releaseObjective(library);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "powell_timed: %s\n", failure.what());
    return 1;
  }
  return 0;
}
