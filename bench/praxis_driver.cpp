// Minimises an objective library's targetFunction with NLopt's PRAXIS, for
// the side-by-side comparison with powell. Same arguments as powell:
//
//   praxis_driver LIB x0 [x1 ...] eps maxIter step
//
// eps is the absolute tolerance on F, step the initial step; maxIter is
// ignored (PRAXIS has no such limit; evaluations are capped instead). The
// random seed is fixed, since PRAXIS's random steps otherwise change its
// result from run to run. With POWELL_BENCH_NO_RUN set it loads the library
// and stops, for measuring start-up. Prints the final F and the evaluations
// that NLopt counted, and with POWELL_BENCH_REPEAT=R also "seconds S", the
// median time of R more runs of the minimisation alone.
#include <dlfcn.h>
#include <nlopt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "repeat_timing.h"

namespace {

using Objective = double (*)(const double* x, std::int32_t n);

// Arguments besides the start point: the program, LIB, eps, maxIter, step.
constexpr int fixedArguments = 5;

// Any fixed seed makes runs repeatable; this one is not tuned.
constexpr unsigned long praxisSeed = 1;

// A cap far above what any compared case needs, so it never decides a run.
constexpr int maxEvaluations = 10000000;

double callObjective(unsigned n, const double* x, double* gradient, void* data) {
  (void)gradient;  // PRAXIS is derivative-free and never asks for one
  return reinterpret_cast<Objective>(data)(x, static_cast<std::int32_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < fixedArguments + 1) {
    std::fprintf(stderr, "usage: praxis_driver LIB x0 [x1 ...] eps maxIter step\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  void* symbol = library == nullptr ? nullptr : dlsym(library, "targetFunction");
  if (symbol == nullptr) {
    std::fprintf(stderr, "praxis_driver: cannot bind targetFunction in %s\n", argv[1]);
    return 1;
  }
  const auto objective = reinterpret_cast<Objective>(symbol);
  const int vars = argc - fixedArguments;
  std::vector<double> x(static_cast<std::size_t>(vars));
  for (int i = 0; i < vars; ++i) {
    x[static_cast<std::size_t>(i)] = std::strtod(argv[2 + i], nullptr);
  }
  const double eps = std::strtod(argv[argc - 3], nullptr);
  const double step = std::strtod(argv[argc - 1], nullptr);
  if (std::getenv("POWELL_BENCH_NO_RUN") != nullptr) {
    return 0;
  }
  nlopt_opt opt = nlopt_create(NLOPT_LN_PRAXIS, static_cast<unsigned>(vars));
  nlopt_set_min_objective(opt, callObjective, reinterpret_cast<void*>(objective));
  nlopt_set_ftol_abs(opt, eps);
  nlopt_set_initial_step1(opt, step);
  nlopt_set_maxeval(opt, maxEvaluations);
  const std::vector<double> start = x;
  double fMin = 0.0;
  nlopt_result result = NLOPT_FAILURE;
  const auto minimise = [&] {
    nlopt_srand(praxisSeed);
    x = start;
    result = nlopt_optimize(opt, x.data(), &fMin);
  };
  minimise();
  std::printf("result %d\nF %.17g\nevaluations %d\n", static_cast<int>(result), fMin, nlopt_get_numevals(opt));
  if (const int repeats = powell::bench::repeatCount(); repeats > 0) {
    std::printf("seconds %.9g\n", powell::bench::medianSeconds(repeats, minimise));
  }
  nlopt_destroy(opt);
  dlclose(library);
  return result > 0 ? 0 : 1;
}
