#include "powell/minimize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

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
