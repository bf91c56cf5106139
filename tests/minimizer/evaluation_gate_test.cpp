#include "minimizer/evaluation_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <span>
#include <vector>

#include "minimizer/stop_request.h"
#include "powell/minimize.hpp"

namespace powell {
namespace {

// A stop asked between two calls, by the flag of either API, is seen at the
// next checkpoint, inside a method's computations, and no call follows it.
TEST(EvaluationGate, EitherAPIsFlagStopsAtTheNextCheckpoint) {
  std::atomic<int> atomicFlag{0};
  volatile int plainFlag = 0;
  struct Case {
    const char* name;
    StopRequest stop;
    void (*set)(std::atomic<int>&, volatile int&);
  };
  const Case cases[] = {
      {"C++ atomic", StopRequest(&atomicFlag), [](std::atomic<int>& flag, volatile int&) { flag.store(1); }},
      {"C plain int", StopRequest(&plainFlag), [](std::atomic<int>&, volatile int& flag) { flag = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    atomicFlag.store(0);
    plainFlag = 0;
    long calls = 0;
    const auto objective = [&calls](std::span<const double> x) {
      ++calls;
      return x[0] * x[0];
    };
    const std::vector<double> start{1.0};
    EvaluationGate gate(objective, Options{}, start, c.stop);
    EXPECT_NO_THROW(gate.checkpoint());
    gate(start);
    c.set(atomicFlag, plainFlag);
    EXPECT_THROW(gate.checkpoint(), RunStopped);
    EXPECT_THROW(gate(start), RunStopped);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(gate.evaluations(), 1);
  }
}

// Without a flag from either API nothing stops the run.
TEST(EvaluationGate, NoFlagNeverStops) {
  const auto objective = [](std::span<const double> x) { return x[0]; };
  const std::vector<double> start{1.0};
  EvaluationGate gate(objective, Options{}, start, StopRequest(static_cast<const volatile int*>(nullptr)));
  EXPECT_NO_THROW(gate.checkpoint());
  EXPECT_NO_THROW(gate(start));
}

}  // namespace
}  // namespace powell
