// One measured run, for tools that watch a whole process: callgrind counts
// the instructions of minimizeBound or floorLoop alone.
//
//   powell_eval_probe tool N         runs the minimiser on the sphere of N variables
//                                    and prints "calls C"
//   powell_eval_probe limits N       the same with every run control on (budget,
//                                    time limit, target, stop request)
//   powell_eval_probe floor N        runs the floor loop with as many evaluations
//                                    and prints "calls C"
//   powell_eval_probe allocations N  prints "allocations after setup A" of
//                                    runs to convergence
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "eval_cost.h"
#include "powell/objective.h"

namespace {

using powell::Point;
namespace bench = powell::bench;

// The allocation check runs to convergence, so every path of an iteration,
// the stopping one included, is covered.
constexpr std::int32_t checkedIterations = 100;

long floorRun(std::size_t vars, long calls) {
  const Point p = bench::sphereStart(vars);
  const Point d(vars, 1.0);
  Point trial(vars);
  const double sum = bench::floorLoop(p, d, calls, trial);
  std::cout << "sum " << sum << '\n';
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  const long vars = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if ((mode != "tool" && mode != "limits" && mode != "floor" && mode != "allocations") || vars < 1) {
    std::cerr << "usage: powell_eval_probe tool|limits|floor|allocations N\n";
    return 2;
  }
  const auto n = static_cast<std::size_t>(vars);
  if (mode == "allocations") {
    std::cout << "allocations after setup " << bench::allocationsAfterSetup(n, checkedIterations) << '\n';
    return 0;
  }
  if (mode == "limits") {
    bench::DiscardStream progress;
    const auto result = bench::minimizeBoundWithLimits(bench::sphereStart(n), bench::benchIterations, progress);
    std::cout << "calls " << result.evaluations << '\n';
    return 0;
  }
  const long toolCalls = bench::evaluationsPerRun(n);
  const long calls = mode == "tool" ? toolCalls : floorRun(n, toolCalls);
  std::cout << "calls " << calls << '\n';
  return 0;
}
