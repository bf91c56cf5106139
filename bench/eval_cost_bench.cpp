// The tool's own cost per objective evaluation on a cheap objective, against
// the floor loop that only builds trial points and calls the same objective.
#include <benchmark/benchmark.h>

#include "eval_cost.h"
#include "powell/objective.h"

namespace powell::bench {
namespace {

// Seconds per evaluation (the inverted rate of calls), and calls per run.
void reportEvaluations(benchmark::State& state, long calls) {
  state.counters["per_eval"] = benchmark::Counter(static_cast<double>(calls),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["evals"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}

// Runs run (minimizeBound or a variant) from the sphere start, as the tool would.
template <typename Run>
void runPerEvaluation(benchmark::State& state, Run run) {
  const auto vars = static_cast<std::size_t>(state.range(0));
  const Point start = sphereStart(vars);
  DiscardStream progress;
  long calls = 0;
  for (auto _ : state) {
    const Result result = run(start, benchIterations, progress);
    calls += static_cast<long>(result.evaluations);
    benchmark::DoNotOptimize(result.x.data());
  }
  reportEvaluations(state, calls);
}

void toolPerEvaluation(benchmark::State& state) {
  runPerEvaluation(state, minimizeBound);
  const long extra = allocationsAfterSetup(static_cast<std::size_t>(state.range(0)), benchIterations);
  state.counters["allocs_after_setup"] = benchmark::Counter(static_cast<double>(extra));
}

// The tool with --max-evals, --max-time and --target on but never reached.
void toolWithLimitsPerEvaluation(benchmark::State& state) { runPerEvaluation(state, minimizeBoundWithLimits); }

// Runs loop with as many evaluations as one tool run makes at the same n.
template <typename Loop>
void loopPerEvaluation(benchmark::State& state, Loop loop) {
  const auto vars = static_cast<std::size_t>(state.range(0));
  const long callsPerRun = evaluationsPerRun(vars);
  const Point p = sphereStart(vars);
  const Point d(vars, 1.0);
  Point trial(vars);
  long calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop(p, d, callsPerRun, trial));
    calls += callsPerRun;
  }
  reportEvaluations(state, calls);
}

void floorPerEvaluation(benchmark::State& state) { loopPerEvaluation(state, floorLoop); }

void chainedFloorPerEvaluation(benchmark::State& state) { loopPerEvaluation(state, chainedFloorLoop); }

// The sizes asked about: 2, where the line search's bookkeeping is as large
// as the floor itself, then 10, 100 and 1000.
void sizes(benchmark::internal::Benchmark* bench) {
  for (const int vars : {2, 10, 100, 1000}) {
    bench->Arg(vars);
  }
  bench->ArgName("n")->Unit(benchmark::kMillisecond);
}

BENCHMARK(toolPerEvaluation)->Apply(sizes);
BENCHMARK(toolWithLimitsPerEvaluation)->Apply(sizes);
BENCHMARK(floorPerEvaluation)->Apply(sizes);
BENCHMARK(chainedFloorPerEvaluation)->Apply(sizes);

}  // namespace
}  // namespace powell::bench

BENCHMARK_MAIN();
