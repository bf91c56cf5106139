#include "powell/minimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

struct CallLog {
  long calls = 0;
  std::int32_t lastCount = -1;
};

double tiltedBowl(const double* x, std::int32_t n, void* user) {
  auto* log = static_cast<CallLog*>(user);
  ++log->calls;
  log->lastCount = n;
  const double u = x[0] - 1.0;
  const double v = x[1] + 2.0;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
}

TEST(CApi, WorkedExampleOverwritesTheStartWithTheResult) {
  CallLog log;
  double x[2] = {0.0, 0.0};
  powell_result result{};
  EXPECT_EQ(powell_minimize(tiltedBowl, &log, x, 2, 0.000001, 100, 0.1, &result), POWELL_CONVERGED);
  EXPECT_EQ(result.status, POWELL_CONVERGED);
  EXPECT_EQ(result.iterations, 3);
  EXPECT_EQ(result.evaluations, 557);
  EXPECT_EQ(log.calls, 557);
  EXPECT_EQ(log.lastCount, 2);
  char text[64];
  std::snprintf(text, sizeof text, "%g %g %g", x[0], x[1], result.f);
  EXPECT_EQ(std::string(text), "2.05128 -2.10256 -3.10256");
  EXPECT_EQ(std::string(powell_status_message(result.status)), "converged");
}

TEST(CApi, TheIterationLimitIsAStatus) {
  CallLog log;
  double x[2] = {0.0, 0.0};
  powell_result result{};
  EXPECT_EQ(powell_minimize(tiltedBowl, &log, x, 2, 0.000001, 2, 0.1, &result), POWELL_MAX_ITERATIONS);
  EXPECT_EQ(result.evaluations, 387);
}

TEST(CApi, InvalidArgumentsRunNothingAndChangeNothing) {
  CallLog log;
  double x[2] = {0.5, 0.5};
  powell_result result{};
  result.evaluations = -7;
  EXPECT_EQ(powell_minimize(nullptr, &log, x, 2, 1e-6, 10, 0.1, &result), POWELL_INVALID_ARGUMENT);
  EXPECT_EQ(powell_minimize(tiltedBowl, &log, nullptr, 2, 1e-6, 10, 0.1, &result), POWELL_INVALID_ARGUMENT);
  EXPECT_EQ(powell_minimize(tiltedBowl, &log, x, 0, 1e-6, 10, 0.1, &result), POWELL_INVALID_ARGUMENT);
  EXPECT_EQ(powell_minimize(tiltedBowl, &log, x, 2, 1e-6, 10, 0.1, nullptr), POWELL_INVALID_ARGUMENT);
  EXPECT_EQ(log.calls, 0);
  EXPECT_EQ(x[0], 0.5);
  EXPECT_EQ(result.evaluations, -7);
}

// Budgets of no calls or no time, refused as the tool and Python refuse
// them, rather than run into a limit before the first call with no value.
TEST(CApi, BudgetsOfNoCallsOrNoTimeAreRefused) {
  struct Budget {
    std::int64_t maxEvaluations;
    double maxSeconds;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Budget refused[] = {
      {0, inf},  {-1, inf},  {std::numeric_limits<std::int64_t>::min(), inf},
      {100, 0.0}, {100, -0.0}, {100, -1.0}, {100, -inf}, {100, std::nan("")},
  };
  for (const Budget& budget : refused) {
    for (const std::int32_t method : {POWELL_METHOD_BASIC, POWELL_METHOD_MODEL}) {
      CallLog log;
      double x[2] = {0.5, 0.5};
      powell_result result{};
      result.evaluations = -7;
      powell_options options;
      powell_options_init(&options);
      options.method = method;
      options.max_evaluations = budget.maxEvaluations;
      options.max_seconds = budget.maxSeconds;
      EXPECT_EQ(powell_minimize_with(tiltedBowl, &log, x, 2, &options, &result), POWELL_INVALID_ARGUMENT)
          << budget.maxEvaluations << " calls, " << budget.maxSeconds << " s, method " << method;
      EXPECT_EQ(log.calls, 0);
      EXPECT_EQ(x[0], 0.5);
      EXPECT_EQ(result.evaluations, -7);
    }
  }
  // The smallest budgets beside them are runs, ended by their limit.
  for (const Budget& budget : {Budget{1, inf}, Budget{100, 1e-300}}) {
    CallLog log;
    double x[2] = {0.5, 0.5};
    powell_result result{};
    powell_options options;
    powell_options_init(&options);
    options.max_evaluations = budget.maxEvaluations;
    options.max_seconds = budget.maxSeconds;
    EXPECT_GE(powell_minimize_with(tiltedBowl, &log, x, 2, &options, &result), 0) << budget.maxEvaluations;
    EXPECT_EQ(result.status, budget.maxEvaluations == 1 ? POWELL_EVALUATION_LIMIT : POWELL_TIME_LIMIT);
  }
}

// A size below 1.1's struct writes no default and touches no byte past
// size; it marks the method and the size field where they lie within size,
// so that a run with the struct is refused by the entry point that reads
// each mark. A size too small for either leaves the struct as it was.
TEST(CApi, InitWithASizeBelowTheStructOfVersion11IsRefused) {
  constexpr std::size_t methodEnd = offsetof(powell_options, method) + sizeof(std::int32_t);
  constexpr std::size_t version10 = offsetof(powell_options, size);
  constexpr std::size_t sizeEnd = version10 + sizeof(std::uint64_t);
  for (const std::size_t size : {std::size_t{0}, std::size_t{8}, methodEnd - 1, methodEnd, version10, sizeEnd - 1,
                                 sizeEnd, offsetof(powell_options, parallel) - 1}) {
    powell_options options;
    powell_options_init(&options);
    options.max_evaluations = 50;
    powell_options expected;
    std::memcpy(&expected, &options, sizeof options);
    if (size >= methodEnd) {
      expected.method = -1;
    }
    if (size >= sizeEnd) {
      expected.size = 0;
    }
    powell_options_init_sized(&options, size);
    EXPECT_EQ(std::memcmp(&options, &expected, sizeof options), 0) << "size " << size;

    CallLog log;
    double x[2] = {0.0, 0.0};
    powell_result result{};
    const powell_status sized = powell_minimize_with(tiltedBowl, &log, x, 2, &options, &result);
    const powell_status version10Entry = (powell_minimize_with)(tiltedBowl, &log, x, 2, &options, &result);
    EXPECT_EQ(sized == POWELL_INVALID_ARGUMENT, size >= methodEnd) << "size " << size;
    EXPECT_EQ(version10Entry == POWELL_INVALID_ARGUMENT, size >= methodEnd) << "size " << size;
  }
}

// A caller built against 1.1 has no parallel field: init leaves the bytes
// past its struct alone and says 1.1 in the size field, and a run with the
// struct reads nothing past it.
TEST(CApi, AStructOfVersion11KeepsItsSizeAndRuns) {
  constexpr std::size_t version11 = offsetof(powell_options, parallel);
  powell_options options;
  options.parallel = -5;
  powell_options_init_sized(&options, version11);
  EXPECT_EQ(options.size, version11);
  EXPECT_EQ(options.parallel, -5);
  CallLog log;
  double x[2] = {0.0, 0.0};
  powell_result result{};
  EXPECT_EQ(powell_minimize_with(tiltedBowl, &log, x, 2, &options, &result), POWELL_CONVERGED);
  EXPECT_EQ(result.evaluations, 557);
}

// Records of a run kept through the evaluation callback, as a history
// file would keep them.
struct Records {
  std::vector<double> points;
  std::vector<double> values;
};

void keepRecord(const double* x, std::int32_t n, double f, std::int64_t, void* user) {
  auto* records = static_cast<Records*>(user);
  records->points.insert(records->points.end(), x, x + n);
  records->values.push_back(f);
}

// A run stopped after 200 calls, then resumed from its records: the replay
// answers those 200 without a call, and the run ends where the run that was
// never stopped ends, with the same evaluations and digits.
TEST(CApi, AResumedRunReplaysItsRecordsAndEndsAsTheWholeRun) {
  for (const int32_t method : {POWELL_METHOD_BASIC, POWELL_METHOD_MODEL}) {
    SCOPED_TRACE(method);
    powell_options options;
    powell_options_init(&options);
    EXPECT_EQ(options.replay_count, 0);
    EXPECT_EQ(options.replay_points, nullptr);
    options.method = method;
    CallLog whole;
    double reference[2] = {0.0, 0.0};
    powell_result expected{};
    ASSERT_GE(powell_minimize_with(tiltedBowl, &whole, reference, 2, &options, &expected), 0);

    Records records;
    options.on_evaluation = keepRecord;
    options.callback_user = &records;
    options.max_evaluations = 20;
    CallLog first;
    double stopped[2] = {0.0, 0.0};
    powell_result cut{};
    EXPECT_EQ(powell_minimize_with(tiltedBowl, &first, stopped, 2, &options, &cut), POWELL_EVALUATION_LIMIT);
    ASSERT_EQ(records.values.size(), 20u);

    powell_options resumed;
    powell_options_init(&resumed);
    resumed.method = method;
    resumed.replay_points = records.points.data();
    resumed.replay_values = records.values.data();
    resumed.replay_count = static_cast<int64_t>(records.values.size());
    CallLog rest;
    double x[2] = {0.0, 0.0};
    powell_result result{};
    EXPECT_EQ(powell_minimize_with(tiltedBowl, &rest, x, 2, &resumed, &result), expected.status);
    EXPECT_EQ(rest.calls, whole.calls - 20);
    EXPECT_EQ(result.evaluations, expected.evaluations);
    EXPECT_EQ(std::memcmp(x, reference, sizeof x), 0);
    EXPECT_EQ(result.f, expected.f);
  }
}

TEST(CApi, ReplayFieldsThatDescribeNoRecordsAreRefused) {
  const double points[2] = {0.0, 0.0};
  const double values[1] = {20.0};
  for (const auto& [count, from, withArrays] : {std::tuple{int64_t{-1}, int64_t{0}, true},
                                                std::tuple{int64_t{1}, int64_t{0}, false},
                                                std::tuple{int64_t{1}, int64_t{2}, true},
                                                std::tuple{int64_t{1}, int64_t{-1}, true}}) {
    SCOPED_TRACE(count * 10 + from);
    powell_options options;
    powell_options_init(&options);
    options.replay_count = count;
    options.replay_from = from;
    options.replay_points = withArrays ? points : nullptr;
    options.replay_values = withArrays ? values : nullptr;
    CallLog log;
    double x[2] = {0.0, 0.0};
    powell_result result{};
    EXPECT_EQ(powell_minimize_with(tiltedBowl, &log, x, 2, &options, &result), POWELL_INVALID_ARGUMENT);
    EXPECT_EQ(log.calls, 0);
    powell_status status = POWELL_CONVERGED;
    EXPECT_EQ(powell_optimizer_new(x, 2, &options, &status), nullptr);
    EXPECT_EQ(status, POWELL_INVALID_ARGUMENT);
  }
}

// A C++ objective that throws, whatever it throws: the run reports the
// objective's failure, not a fault of the caller's arguments.
template <typename Exception>
double throwsOnThirdCall(const double* x, std::int32_t n, void* user) {
  if (++static_cast<CallLog*>(user)->calls == 3) {
    throw Exception("from the objective");
  }
  return x[0] * x[0] + x[n - 1] * x[n - 1];
}

TEST(CApi, AThrowingObjectiveIsObjectiveFailedWhateverItThrows) {
  for (const powell_objective objective : {&throwsOnThirdCall<std::runtime_error>,
                                           &throwsOnThirdCall<std::invalid_argument>,
                                           &throwsOnThirdCall<std::out_of_range>}) {
    CallLog log;
    double x[2] = {0.5, 0.5};
    powell_result result{};
    EXPECT_EQ(powell_minimize(objective, &log, x, 2, 1e-6, 10, 0.1, &result), POWELL_OBJECTIVE_FAILED);
    EXPECT_EQ(x[0], 0.5);
  }
}

TEST(CApi, EveryStatusHasAMessage) {
  for (std::int32_t status = -5; status <= 10; ++status) {
    ASSERT_NE(powell_status_message(status), nullptr) << status;
    EXPECT_GT(std::string(powell_status_message(status)).size(), 0u) << status;
  }
  EXPECT_EQ(std::string(powell_status_message(99)), "unknown status");
}

}  // namespace

namespace {

// Asks and tells until the run ends, evaluating each batch with f; returns
// the status of powell_optimizer_result.
powell_status askAndTell(powell_optimizer* run, int32_t n, powell_objective f, void* user, double* x,
                         powell_result* result) {
  const double* points = nullptr;
  for (int64_t count; (count = powell_optimizer_ask(run, &points)) > 0;) {
    std::vector<double> values(static_cast<std::size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
      values[static_cast<std::size_t>(i)] = f(points + i * n, n, user);
    }
    EXPECT_EQ(powell_optimizer_tell(run, values.data(), count), 0);
  }
  return powell_optimizer_result(run, x, result);
}

}  // namespace

// Ask/tell from C is powell_minimize_with's run, call for call, for every
// method; an ended batch ends the run with the best point seen.
TEST(CApi, AskAndTellIsTheSameRun) {
  for (const int32_t method : {POWELL_METHOD_BASIC, POWELL_METHOD_MODEL}) {
    SCOPED_TRACE(method);
    powell_options options;
    powell_options_init(&options);
    options.method = method;
    CallLog direct;
    double x[2] = {0.0, 0.0};
    powell_result expected{};
    const powell_status status = powell_minimize_with(tiltedBowl, &direct, x, 2, &options, &expected);

    CallLog asked;
    const double x0[2] = {0.0, 0.0};
    powell_status created = POWELL_INVALID_ARGUMENT;
    powell_optimizer* run = powell_optimizer_new(x0, 2, &options, &created);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(created, POWELL_CONVERGED);
    double y[2];
    powell_result result{};
    EXPECT_EQ(askAndTell(run, 2, tiltedBowl, &asked, y, &result), status);
    powell_optimizer_free(run);
    EXPECT_EQ(asked.calls, direct.calls);
    EXPECT_EQ(std::memcmp(x, y, sizeof x), 0);
    EXPECT_EQ(result.f, expected.f);
    EXPECT_EQ(result.evaluations, expected.evaluations);
    EXPECT_EQ(result.iterations, expected.iterations);
  }
}

// The noise estimate goes where options.noise points, by both entry
// points, and a 1.2 caller's struct, which has no such field, asks for none.
TEST(CApi, TheNoiseEstimateGoesWhereTheCallerPoints) {
  powell_options options;
  powell_options_init(&options);
  powell_noise noise{};
  noise.verdict = -1;
  options.noise = &noise;
  CallLog plain;
  double x[2] = {0.0, 0.0};
  powell_result result{};
  ASSERT_EQ(powell_minimize_with(tiltedBowl, &plain, x, 2, &options, &result), POWELL_CONVERGED);
  EXPECT_EQ(noise.verdict, POWELL_NOISE_ESTIMATED);
  EXPECT_LT(noise.relative, 1e-14);  // a smooth bowl: its rounding
  EXPECT_GE(noise.evaluations, 6);
  EXPECT_EQ(result.evaluations, 557 + noise.evaluations);

  powell_noise asked{};
  options.noise = &asked;
  const double x0[2] = {0.0, 0.0};
  powell_optimizer* run = powell_optimizer_new(x0, 2, &options, nullptr);
  ASSERT_NE(run, nullptr);
  CallLog log;
  double y[2];
  powell_result askedResult{};
  EXPECT_EQ(askAndTell(run, 2, tiltedBowl, &log, y, &askedResult), POWELL_CONVERGED);
  powell_optimizer_free(run);
  EXPECT_EQ(asked.verdict, noise.verdict);
  EXPECT_EQ(asked.absolute, noise.absolute);
  EXPECT_EQ(askedResult.evaluations, result.evaluations);

  constexpr std::size_t version12 = offsetof(powell_options, noise_level);
  powell_options older;
  powell_noise untouched{};
  untouched.verdict = -1;
  older.noise = &untouched;
  older.noise_level = -5.0;  // beyond its size: never read
  powell_options_init_sized(&older, version12);
  EXPECT_EQ(older.size, version12);
  double z[2] = {0.0, 0.0};
  EXPECT_EQ(powell_minimize_with(tiltedBowl, &log, z, 2, &older, &result), POWELL_CONVERGED);
  EXPECT_EQ(result.evaluations, 557);
  EXPECT_EQ(untouched.verdict, -1);
}

// A told noise level reaches the model method (its restarts cost calls on
// this smooth bowl), and one that is not a finite number at least 0 is
// refused before any call.
TEST(CApi, ANoiseLevelIsTakenOrRefused) {
  powell_options options;
  powell_options_init(&options);
  options.method = POWELL_METHOD_MODEL;
  CallLog plain;
  double x[2] = {0.0, 0.0};
  powell_result result{};
  ASSERT_EQ(powell_minimize_with(tiltedBowl, &plain, x, 2, &options, &result), POWELL_CONVERGED);
  options.noise_level = 1e-4;
  CallLog told;
  double y[2] = {0.0, 0.0};
  ASSERT_EQ(powell_minimize_with(tiltedBowl, &told, y, 2, &options, &result), POWELL_CONVERGED);
  EXPECT_GT(told.calls, plain.calls);
  for (const double level : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    options.noise_level = level;
    CallLog none;
    double z[2] = {0.0, 0.0};
    EXPECT_EQ(powell_minimize_with(tiltedBowl, &none, z, 2, &options, &result), POWELL_INVALID_ARGUMENT) << level;
    EXPECT_EQ(none.calls, 0);
  }
}

TEST(CApi, AskAndTellRefusalsAndEndedBatches) {
  const double x0[2] = {3.0, 3.0};
  powell_options options;
  powell_options_init(&options);
  powell_status status = POWELL_CONVERGED;
  options.parallel = 0;
  EXPECT_EQ(powell_optimizer_new(x0, 2, &options, &status), nullptr);
  EXPECT_EQ(status, POWELL_INVALID_ARGUMENT);
  options.parallel = 1;
  EXPECT_EQ(powell_optimizer_new(x0, 0, &options, &status), nullptr);
  EXPECT_EQ(powell_optimizer_new(nullptr, 2, &options, nullptr), nullptr);
  powell_optimizer_free(nullptr);

  for (const int32_t interrupted : {0, 1}) {
    SCOPED_TRACE(interrupted);
    powell_optimizer* run = powell_optimizer_new(x0, 2, nullptr, &status);
    ASSERT_NE(run, nullptr);
    const double* points = nullptr;
    ASSERT_EQ(powell_optimizer_ask(run, &points), 1);
    double x[2];
    powell_result result{};
    EXPECT_EQ(powell_optimizer_result(run, x, &result), POWELL_INVALID_ARGUMENT) << "a batch waits";
    const double first = 5.0;
    EXPECT_EQ(powell_optimizer_tell(run, &first, 2), POWELL_INVALID_ARGUMENT);
    EXPECT_EQ(powell_optimizer_tell(run, &first, 1), 0);
    ASSERT_EQ(powell_optimizer_ask(run, &points), 1);
    const double second = 7.0;
    const int32_t finished = 1;
    EXPECT_EQ(powell_optimizer_end_batch(run, &second, &finished, 1, interrupted), 0);
    EXPECT_EQ(powell_optimizer_ask(run, &points), 0);
    EXPECT_EQ(powell_optimizer_result(run, x, &result), interrupted ? POWELL_INTERRUPTED : POWELL_OBJECTIVE_FAILED);
    EXPECT_EQ(result.evaluations, 2);
    EXPECT_EQ(result.f, 5.0);
    EXPECT_EQ(x[0], 3.0);
    powell_optimizer_free(run);
  }
}
