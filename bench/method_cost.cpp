// The methods' own cost per evaluation, through the C API of libpowell, on a
// cheap objective (the MGH extended Rosenbrock function from bench/mgh):
//
//   method_cost [--budget-units U] [--repeats R] [n ...]      (default: n = 10 100, U = 100, R = 7)
//
// For each n it runs powell's methods (powell_minimize_with) and NLopt's
// NEWUOA and BOBYQA from the MGH start with a budget of U (n + 1)
// evaluations (eps 1e-8, step 0.1, as in bench/profiles.py), R times each,
// the repeats going round the methods in turn, and reports medians of
//
//   run / eval        the run's wall time divided by its evaluations
//   objective / eval  the same number of objective calls alone, in a loop
//   method / eval     the difference: what the method itself spends per evaluation
//   ÷ NEWUOA          that over NEWUOA's
//
// A method that is cheaper in evaluations but dearer per evaluation wins once
// the objective costs more than (E_a c_a - E_b c_b) / (E_b - E_a) per call,
// where E is the evaluations each needs and c its own cost per evaluation
// (docs/performance.md). Run by hand; no test looks at its numbers.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mgh_problems.h"
#include "powell/minimize.h"

#include <nlopt.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Objective {
  const mgh_problem* problem;
  std::int64_t calls = 0;
};

double callObjective(const double* x, std::int32_t n, void* user) {
  auto* objective = static_cast<Objective*>(user);
  ++objective->calls;
  return objective->problem->f(x, n, n);
}

const mgh_problem* extendedRosenbrock() {
  for (std::int32_t i = 0; i < mgh_problem_count(); ++i) {
    if (mgh_problem_at(i)->number == 21) {
      return mgh_problem_at(i);
    }
  }
  return nullptr;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Cost {
  powell_status status = POWELL_INVALID_ARGUMENT;
  std::int64_t evaluations = 0;
  std::vector<double> runs;   // seconds per evaluation, one per repeat
  std::vector<double> loops;  // the objective alone, the same
  double runPerEval() const { return median(runs); }
  double objectivePerEval() const { return median(loops); }
  double ownPerEval() const { return runPerEval() - objectivePerEval(); }
};

// Peers through NLopt's C API, as black boxes: the same objective, start,
// budget, first step and final step (as a relative x tolerance).
double nloptObjective(unsigned n, const double* x, double* /*gradient*/, void* user) {
  return callObjective(x, static_cast<std::int32_t>(n), user);
}

powell_status runNlopt(nlopt_algorithm algorithm, Objective& objective, std::vector<double>& x,
                       std::int64_t budget) {
  const auto n = static_cast<unsigned>(x.size());
  nlopt_opt opt = nlopt_create(algorithm, n);
  nlopt_set_min_objective(opt, nloptObjective, &objective);
  nlopt_set_maxeval(opt, static_cast<int>(budget));
  nlopt_set_initial_step1(opt, 0.1);
  nlopt_set_xtol_rel(opt, 1e-8);
  double f = 0.0;
  const nlopt_result result = nlopt_optimize(opt, x.data(), &f);
  nlopt_destroy(opt);
  return result > 0 ? POWELL_CONVERGED : POWELL_INVALID_ARGUMENT;
}

// One more run of a method (< 0: the NLopt algorithm -method - 1) and of
// the objective alone, added to cost.
void measureOnce(const mgh_problem* problem, std::int32_t n, std::int32_t method, std::int64_t budget, Cost& cost) {
  std::vector<double> start(static_cast<std::size_t>(n));
  problem->start(start.data(), n);
  powell_options options;
  powell_options_init(&options);
  options.eps = 1e-8;
  options.step = 0.1;
  options.max_iter = 1000000;
  options.method = method;
  options.max_evaluations = budget;

  Objective objective{problem};
  std::vector<double> x = start;
  powell_result result{};
  const auto began = Clock::now();
  cost.status = method >= 0 ? powell_minimize_with(callObjective, &objective, x.data(), n, &options, &result)
                            : runNlopt(static_cast<nlopt_algorithm>(-method - 1), objective, x, budget);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (cost.status < 0) {
    return;
  }
  cost.evaluations = objective.calls;
  cost.runs.push_back(seconds / static_cast<double>(objective.calls));

  // The same number of calls of the same objective, moving one coordinate
  // so that no call can be folded into another.
  static volatile double sink = 0.0;
  Objective alone{problem};
  x = start;
  const auto loopBegan = Clock::now();
  for (std::int64_t k = 0; k < cost.evaluations; ++k) {
    x[static_cast<std::size_t>(k % n)] += 1e-9;
    sink = sink + callObjective(x.data(), n, &alone);
  }
  cost.loops.push_back(std::chrono::duration<double>(Clock::now() - loopBegan).count() /
                       static_cast<double>(cost.evaluations));
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t budgetUnits = 100;
  int repeats = 7;
  std::vector<std::int32_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--budget-units") == 0 && i + 1 < argc) {
      budgetUnits = std::atoll(argv[++i]);
    } else if (std::strcmp(argv[i], "--repeats") == 0 && i + 1 < argc) {
      repeats = std::atoi(argv[++i]);
    } else if (std::atoi(argv[i]) >= 2 && std::atoi(argv[i]) % 2 == 0) {
      sizes.push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr, "usage: method_cost [--budget-units U] [--repeats R] [n ...]  (n even, >= 2)\n");
      return 2;
    }
  }
  if (sizes.empty()) {
    sizes = {10, 100};
  }
  if (budgetUnits < 1 || repeats < 1) {
    std::fprintf(stderr, "method_cost: --budget-units and --repeats must be positive\n");
    return 2;
  }
  const mgh_problem* problem = extendedRosenbrock();
  if (problem == nullptr) {
    std::fprintf(stderr, "method_cost: no extended Rosenbrock problem in the MGH table\n");
    return 1;
  }

  std::printf("extended Rosenbrock, budget %lld(n+1) evaluations, median of %d runs\n\n",
              static_cast<long long>(budgetUnits), repeats);
  std::printf("| n | method | evaluations | run / eval (ns) | objective / eval (ns) | method / eval (ns) | "
              "÷ NEWUOA | status |\n");
  std::printf("| ---: | --- | ---: | ---: | ---: | ---: | ---: | --- |\n");
  const struct {
    const char* name;
    std::int32_t method;
  } methods[] = {{"basic", POWELL_METHOD_BASIC},
                 {"model", POWELL_METHOD_MODEL},
                 {"NLopt NEWUOA", -static_cast<std::int32_t>(NLOPT_LN_NEWUOA) - 1},
                 {"NLopt BOBYQA", -static_cast<std::int32_t>(NLOPT_LN_BOBYQA) - 1}};
  constexpr std::size_t methodCount = sizeof(methods) / sizeof(methods[0]);
  constexpr std::size_t newuoa = 2;
  for (const std::int32_t n : sizes) {
    // The repeats go round the methods in turn, so that a change of load on
    // the shared machine falls on all of them alike.
    Cost costs[methodCount];
    for (int r = 0; r < repeats; ++r) {
      for (std::size_t m = 0; m < methodCount; ++m) {
        if (r == 0 || costs[m].status >= 0) {
          measureOnce(problem, n, methods[m].method, budgetUnits * (n + 1), costs[m]);
        }
      }
    }
    for (std::size_t m = 0; m < methodCount; ++m) {
      const Cost& cost = costs[m];
      if (cost.status < 0) {
        std::printf("| %d | %s | – | – | – | – | – | %s |\n", n, methods[m].name, powell_status_message(cost.status));
        continue;
      }
      char ratio[32] = "–";
      if (costs[newuoa].status >= 0) {
        std::snprintf(ratio, sizeof ratio, "%.3g", cost.ownPerEval() / costs[newuoa].ownPerEval());
      }
      std::printf("| %d | %s | %lld | %.1f | %.1f | %.1f | %s | %s |\n", n, methods[m].name,
                  static_cast<long long>(cost.evaluations), cost.runPerEval() * 1e9, cost.objectivePerEval() * 1e9,
                  cost.ownPerEval() * 1e9, ratio, powell_status_message(cost.status));
    }
  }
  return 0;
}
