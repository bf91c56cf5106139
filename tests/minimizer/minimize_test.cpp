#include "powell/minimize.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace powell {
namespace {

// The worked example, (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1, as a lambda.
const auto tiltedBowl = [](std::span<const double> x) {
  const double u = x[0] - 1.0;
  const double v = x[1] + 2.0;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
};

struct Recorded {
  std::vector<double> values;  // every value returned, in call order
  std::vector<std::vector<double>> points;
};

TEST(Minimize, WorkedExampleGivesTheToolsDigitsAndCount) {
  const Result result = minimize(tiltedBowl, {0.0, 0.0});
  EXPECT_EQ(result.status, Status::converged);
  EXPECT_EQ(result.iterations, 3);
  EXPECT_EQ(result.evaluations, 557);  // 556 in the iterations, one for f
  char text[64];
  std::snprintf(text, sizeof text, "%g %g %g", result.x[0], result.x[1], result.f);
  EXPECT_EQ(std::string(text), "2.05128 -2.10256 -3.10256");
  EXPECT_EQ(result.f, tiltedBowl(result.x));
  EXPECT_EQ(statusMessage(result.status), "converged");
}

TEST(Minimize, AcceptsPlainFunctionsAndStatefulObjects) {
  struct Counter {
    long calls = 0;
    double operator()(std::span<const double> x) {
      ++calls;
      return tiltedBowl(x);
    }
  } counter;
  const Result fromObject = minimize(counter, {0.0, 0.0});
  EXPECT_EQ(counter.calls, fromObject.evaluations);
  double (*plain)(std::span<const double>) = [](std::span<const double> x) { return tiltedBowl(x); };
  EXPECT_EQ(minimize(plain, {0.0, 0.0}).x, fromObject.x);
}

TEST(Minimize, TheIterationCallbackSeesEveryIterationAndCanStop) {
  std::vector<IterationReport> seen;
  Options options;
  options.onIteration = [&seen](const IterationReport& report) {
    seen.push_back(report);
    return report.iteration == 2 ? Control::stop : Control::proceed;
  };
  const Result result = minimize(tiltedBowl, {0.0, 0.0}, options);
  EXPECT_EQ(result.status, Status::stoppedByCallback);
  EXPECT_EQ(result.iterations, 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].iteration, 1);
  EXPECT_EQ(seen[0].evaluations, 190);
  EXPECT_EQ(seen[1].evaluations, 386);
  EXPECT_EQ(result.evaluations, 387);  // the maxIter 2 run of the tool
  EXPECT_EQ(result.f, tiltedBowl(result.x));
}

TEST(Minimize, TheEvaluationObserverSeesEveryCallInOrder) {
  Recorded recorded;
  Options options;
  options.onEvaluation = [&recorded](std::span<const double> x, double f, std::int64_t evaluation) {
    EXPECT_EQ(evaluation, static_cast<std::int64_t>(recorded.values.size()) + 1);
    recorded.values.push_back(f);
    recorded.points.emplace_back(x.begin(), x.end());
  };
  const Result result = minimize(tiltedBowl, {0.0, 0.0}, options);
  ASSERT_EQ(recorded.values.size(), 557u);
  EXPECT_EQ(recorded.points.back(), result.x);
  EXPECT_EQ(recorded.values.front(), tiltedBowl(std::vector<double>{0.0, 0.0}));
}

// Each early stop reports the best point seen, from a call already made.
TEST(Minimize, EarlyStopsReportTheBestPointSeen) {
  std::atomic<int> stopNow{1};
  struct Case {
    const char* name;
    Options options;
    Status status;
    std::int64_t evaluations;  // -1: not checked
  };
  std::vector<Case> cases;
  for (const std::int64_t budget : {1, 2, 7, 100, 556, 557}) {
    Options budgeted;
    budgeted.maxEvaluations = budget;
    cases.push_back({"budget", budgeted, budget == 557 ? Status::converged : Status::evaluationLimit, budget});
  }
  Options target;
  target.target = -3.0;
  cases.push_back({"target", target, Status::targetReached, -1});
  Options interrupted;
  interrupted.stopRequest = &stopNow;
  cases.push_back({"interrupt", interrupted, Status::interrupted, 0});
  Options timed;
  timed.maxSeconds = 0.0;
  cases.push_back({"time", timed, Status::timeLimit, 0});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.options.maxEvaluations));
    Recorded recorded;
    Options options = c.options;
    options.onEvaluation = [&recorded](std::span<const double> x, double f, std::int64_t) {
      recorded.values.push_back(f);
      recorded.points.emplace_back(x.begin(), x.end());
    };
    const Result result = minimize(tiltedBowl, {0.0, 0.0}, options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.evaluations, static_cast<std::int64_t>(recorded.values.size()));
    if (c.evaluations >= 0) {
      EXPECT_EQ(result.evaluations, c.evaluations);
    }
    if (recorded.values.empty()) {
      EXPECT_EQ(result.x, (std::vector<double>{0.0, 0.0}));
      EXPECT_TRUE(std::isnan(result.f));
      continue;
    }
    if (endedEarly(result.status)) {
      for (const double value : recorded.values) {
        EXPECT_LE(result.f, value);
      }
    }
    EXPECT_EQ(result.f, tiltedBowl(result.x));
    if (c.status == Status::targetReached) {
      EXPECT_LE(result.f, -3.0);
      EXPECT_EQ(result.f, recorded.values.back());
    }
  }
}

// The gate stops every method alike: the stop request, the budget and the
// target end a model run too, with the best point seen.
TEST(Minimize, EarlyStopsEndEveryMethod) {
  std::atomic<int> stopAfterTen{0};
  long calls = 0;
  const auto counted = [&](std::span<const double> x) {
    if (++calls == 10) {
      stopAfterTen.store(1);
    }
    return tiltedBowl(x);
  };
  for (const Method method : allMethods) {
    SCOPED_TRACE(std::string(methodName(method)));
    Options options;
    options.method = method;
    options.stopRequest = &stopAfterTen;
    calls = 0;
    stopAfterTen.store(0);
    const Result interrupted = minimize(counted, {0.0, 0.0}, options);
    EXPECT_EQ(interrupted.status, Status::interrupted);
    EXPECT_EQ(interrupted.evaluations, 10);
    EXPECT_EQ(interrupted.f, tiltedBowl(interrupted.x));

    Options budgeted;
    budgeted.method = method;
    budgeted.maxEvaluations = 7;
    EXPECT_EQ(minimize(tiltedBowl, {0.0, 0.0}, budgeted).evaluations, 7);
  }
}

TEST(Minimize, ATimeLimitStopsASlowRun) {
  // 1 ms a call, where the run would need 557 calls: the deadline comes first.
  const auto slowBowl = [](std::span<const double> x) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return tiltedBowl(x);
  };
  Options options;
  options.maxSeconds = 0.05;
  const Result result = minimize(slowBowl, {0.0, 0.0}, options);
  EXPECT_EQ(result.status, Status::timeLimit);
  EXPECT_GT(result.evaluations, 0);
  EXPECT_LT(result.evaluations, 557);
  EXPECT_EQ(result.f, tiltedBowl(result.x));
}

TEST(Minimize, ATimeLimitIsKeptWhenFastCallsTurnSlowAgain) {
  // Fast calls, one slow call, fast calls again (which used to let the
  // clock be read only every 64 calls), then every call slow: once a call
  // has been slow the clock is read before each one, so the run ends within
  // one slow call of the deadline instead of up to 63 calls after it.
  constexpr std::int64_t fastCalls = 3000;
  constexpr auto slowCall = std::chrono::milliseconds(20);
  constexpr double limitSeconds = 0.2;
  std::int64_t calls = 0;
  const auto turnsSlow = [&calls, slowCall](std::span<const double> x) {
    ++calls;
    if (calls == fastCalls || calls > 2 * fastCalls) {
      std::this_thread::sleep_for(slowCall);
    }
    // Each call lower than the last, so that no method stops on its own.
    return -static_cast<double>(calls) + 0.0 * x[0];
  };
  for (const Method method : {Method::basic, Method::model}) {
    calls = 0;
    Options options;
    options.method = method;
    options.maxSeconds = limitSeconds;
    options.maxIter = std::numeric_limits<std::int32_t>::max();
    options.eps = 0.0;
    const Result result = minimize(turnsSlow, {0.0, 0.0}, options);
    EXPECT_EQ(result.status, Status::timeLimit) << static_cast<int>(method);
    // The slow calls fit in the limit at most limitSeconds / slowCall
    // times, and the one begun before the deadline is the last.
    const std::int64_t slowCalls = calls - 2 * fastCalls;
    EXPECT_LE(slowCalls, static_cast<std::int64_t>(limitSeconds / 0.020) + 1) << static_cast<int>(method);
  }
}

TEST(Minimize, NanIsNeverTheBestPointOnceANumberIsSeen) {
  long calls = 0;
  const auto nanFirst = [&calls](std::span<const double> x) {
    return ++calls == 1 ? std::numeric_limits<double>::quiet_NaN() : x[0] * x[0] + 1.0;
  };
  Options options;
  options.maxEvaluations = 5;
  const Result result = minimize(nanFirst, {3.0}, options);
  EXPECT_EQ(result.status, Status::evaluationLimit);
  EXPECT_FALSE(std::isnan(result.f));
}

TEST(Minimize, RejectsAnEmptyStartAndPassesObjectiveExceptionsThrough) {
  EXPECT_THROW(minimize(tiltedBowl, {}), std::invalid_argument);
  const auto throwing = [](std::span<const double>) -> double { throw std::domain_error("no value here"); };
  EXPECT_THROW(minimize(throwing, {1.0}), std::domain_error);
}

TEST(Minimize, ChecksTheBoundsBeforeARun) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> start;
    std::vector<double> lower;
    std::vector<double> upper;
    bool valid;
  };
  const Case cases[] = {
      {"no bounds", {0.0, 0.0}, {}, {}, true},
      {"no bounds, a NaN start", {nan, 0.0}, {}, {}, true},
      {"infinite bounds", {0.0, 0.0}, {-inf, -inf}, {inf, inf}, true},
      {"lower bounds only", {0.0, 0.0}, {0.0, -1.0}, {}, true},
      {"start on the bounds", {1.0, -1.0}, {-1.0, -1.0}, {1.0, 1.0}, true},
      {"a fixed variable", {1.0, 0.0}, {1.0, -1.0}, {1.0, 1.0}, true},
      {"too few bounds", {0.0, 0.0}, {-1.0}, {}, false},
      {"too many bounds", {0.0, 0.0}, {}, {1.0, 1.0, 1.0}, false},
      {"lower above upper", {0.0, 0.0}, {1.0, -1.0}, {-1.0, 1.0}, false},
      {"a NaN bound", {0.0, 0.0}, {nan, -1.0}, {1.0, 1.0}, false},
      {"a NaN upper bound", {0.0, 0.0}, {-1.0, -1.0}, {1.0, nan}, false},
      {"start outside", {2.0, 0.0}, {-1.0, -1.0}, {1.0, 1.0}, false},
      {"a NaN start within bounds", {nan, 0.0}, {-1.0, -1.0}, {1.0, 1.0}, false},
  };
  // What each refusal says, by the case's name.
  const std::map<std::string, std::string> messages = {
      {"too few bounds", "the bounds need one value for each of the 2 variables"},
      {"too many bounds", "the bounds need one value for each of the 2 variables"},
      {"lower above upper", "the lower bound of x[0] lies above its upper bound"},
      {"a NaN bound", "the lower bound of x[0] is NaN"},
      {"a NaN upper bound", "the upper bound of x[1] is NaN"},
      {"start outside", "the start point lies outside the bounds at x[0]"},
      {"a NaN start within bounds", "the start point lies outside the bounds at x[0]"},
  };
  for (const Method method : allMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(methodName(method)) + ": " + c.name);
      Options options;
      options.method = method;
      options.lower = c.lower;
      options.upper = c.upper;
      options.maxIter = 1;
      long calls = 0;
      const auto counted = [&calls](std::span<const double> x) {
        ++calls;
        return tiltedBowl(x);
      };
      if (c.valid) {
        EXPECT_NO_THROW(minimize(counted, c.start, options));
      } else {
        EXPECT_THROW_MESSAGE(minimize(counted, c.start, options), std::invalid_argument, messages.at(c.name));
        EXPECT_EQ(calls, 0);
      }
    }
  }
}

TEST(Minimize, EveryMethodKeepsToTheBox) {
  const auto rosenbrock = [](std::span<const double> x) {
    const double a = x[1] - x[0] * x[0];
    return 100.0 * a * a + (1.0 - x[0]) * (1.0 - x[0]);
  };
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> lower;
    std::vector<double> upper;
    std::vector<double> start;
  };
  const Case boxes[] = {
      {{-1.5, -0.5}, {0.5, 2.0}, {-1.2, 1.0}},   // the minimum (1, 1) outside
      {{-inf, 0.0}, {inf, 0.5}, {-1.2, 0.5}},    // one coordinate bounded, start on a bound
      {{0.9, 0.9}, {1.1, 1.1}, {1.1, 0.9}},      // the minimum inside, start in a corner
      {{-1.2, 1.0}, {-1.2, 2.0}, {-1.2, 1.0}},   // one coordinate fixed
  };
  for (const Method method : allMethods) {
    for (const Case& box : boxes) {
      SCOPED_TRACE(std::string(methodName(method)) + " from " + ::testing::PrintToString(box.start));
      Options options;
      options.method = method;
      options.lower = box.lower;
      options.upper = box.upper;
      options.maxEvaluations = 100000;
      long outside = 0;
      options.onEvaluation = [&](std::span<const double> x, double, std::int64_t) {
        for (std::size_t i = 0; i < x.size(); ++i) {
          outside += (x[i] < box.lower[i] || x[i] > box.upper[i]) ? 1 : 0;
        }
      };
      const Result result = minimize(rosenbrock, box.start, options);
      EXPECT_EQ(outside, 0);
      EXPECT_LE(result.f, rosenbrock(box.start));
      EXPECT_EQ(result.f, rosenbrock(result.x));
    }
  }
}

// A resumed run: replaying the first k recorded calls gives the whole run's
// result and observed calls, bit for bit, and calls the objective only for
// the rest; budgets count the replayed calls.
TEST(Minimize, AReplayedPrefixContinuesTheRunBitForBit) {
  struct Case {
    const char* name;
    Method method;
    std::int64_t maxEvaluations;
    std::vector<double> lower;
  };
  const Case cases[] = {
      {"basic", Method::basic, std::numeric_limits<std::int64_t>::max(), {}},
      {"model", Method::model, std::numeric_limits<std::int64_t>::max(), {}},
      {"basic, budget", Method::basic, 400, {}},
      {"model, box", Method::model, 25, {-1.0, -3.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.method = c.method;
    options.maxEvaluations = c.maxEvaluations;
    options.lower = c.lower;
    std::vector<double> points;
    std::vector<double> values;
    options.onEvaluation = [&](std::span<const double> x, double f, std::int64_t) {
      points.insert(points.end(), x.begin(), x.end());
      values.push_back(f);
    };
    const Result whole = minimize(tiltedBowl, {0.0, 0.0}, options);
    const std::vector<double> wholePoints = points;
    const std::vector<double> wholeValues = values;
    for (const std::size_t kept : {std::size_t{0}, std::size_t{1}, values.size() / 2, values.size()}) {
      options.replayValues.assign(wholeValues.begin(), wholeValues.begin() + static_cast<std::ptrdiff_t>(kept));
      options.replayPoints.assign(wholePoints.begin(), wholePoints.begin() + static_cast<std::ptrdiff_t>(2 * kept));
      points.clear();
      values.clear();
      long calls = 0;
      const Result resumed = minimize(
          [&calls](std::span<const double> x) {
            ++calls;
            return tiltedBowl(x);
          },
          {0.0, 0.0}, options);
      EXPECT_EQ(calls, whole.evaluations - static_cast<std::int64_t>(kept)) << kept;
      EXPECT_EQ(resumed.evaluations, whole.evaluations);
      EXPECT_EQ(resumed.status, whole.status);
      EXPECT_EQ(resumed.x, whole.x);
      EXPECT_EQ(resumed.f, whole.f);
      EXPECT_EQ(points, wholePoints);
      EXPECT_EQ(values, wholeValues);
    }
  }
}

// Records that part from the run (another objective wrote them) are used
// only up to the first point that differs; then the objective decides.
TEST(Minimize, AReplayEndsAtTheFirstPointThatDiffers) {
  Options options;
  // The basic method evaluates the start twice, then moves along x0.
  options.replayPoints = {0.0, 0.0, 0.0, 0.0, 5.0, 5.0};
  options.replayValues = {41.0, 41.0, -1e9};
  long calls = 0;
  const auto counted = [&calls](std::span<const double> x) {
    ++calls;
    return tiltedBowl(x);
  };
  const Result result = minimize(counted, {0.0, 0.0}, options);
  EXPECT_EQ(calls, result.evaluations - 2);
  EXPECT_NE(result.f, -1e9);
  options.replayValues.pop_back();
  EXPECT_THROW(minimize(counted, {0.0, 0.0}, options), std::invalid_argument);
}

// Records answer the calls of any run of the same objective: each call
// whose point was recorded takes the earliest unused record of it, in any
// order, and the objective is called for the rest. Cases: another step over
// the records of the default run, the records of two runs continuing the
// second (replayFrom), and a point recorded twice with two values.
TEST(Minimize, RecordsAnswerAnyRunOfTheirObjectiveOncePerRecord) {
  struct Recording {
    std::vector<double> points;
    std::vector<double> values;
  };
  const auto record = [](Options options, Recording& into) {
    options.onEvaluation = [&into](std::span<const double> x, double f, std::int64_t) {
      into.points.insert(into.points.end(), x.begin(), x.end());
      into.values.push_back(f);
    };
    return minimize(tiltedBowl, {0.0, 0.0}, options);
  };
  Options first;
  Recording firstRun;
  record(first, firstRun);
  Options second;
  second.step = 0.5;
  second.method = Method::model;
  Recording secondRun;
  const Result fresh = record(second, secondRun);

  // The points of the second run that the first run's records answer, each
  // record once.
  std::multiset<std::vector<double>> recorded;
  for (std::size_t i = 0; i < firstRun.values.size(); ++i) {
    recorded.insert({firstRun.points[2 * i], firstRun.points[2 * i + 1]});
  }
  std::int64_t answered = 0;
  for (std::size_t i = 0; i < secondRun.values.size(); ++i) {
    const auto at = recorded.find({secondRun.points[2 * i], secondRun.points[2 * i + 1]});
    if (at != recorded.end()) {
      recorded.erase(at);
      ++answered;
    }
  }
  ASSERT_GT(answered, 0);

  const auto resume = [&](const Recording& records, std::size_t from, std::int64_t expectedCalls) {
    Options options = second;
    options.replayPoints = records.points;
    options.replayValues = records.values;
    options.replayFrom = from;
    Recording seen;
    long calls = 0;
    options.onEvaluation = [&seen](std::span<const double> x, double f, std::int64_t) {
      seen.points.insert(seen.points.end(), x.begin(), x.end());
      seen.values.push_back(f);
    };
    const Result resumed = minimize(
        [&calls](std::span<const double> x) {
          ++calls;
          return tiltedBowl(x);
        },
        {0.0, 0.0}, options);
    EXPECT_EQ(calls, expectedCalls);
    EXPECT_EQ(resumed.x, fresh.x);
    EXPECT_EQ(resumed.f, fresh.f);
    EXPECT_EQ(resumed.evaluations, fresh.evaluations);
    EXPECT_EQ(seen.points, secondRun.points);
    EXPECT_EQ(seen.values, secondRun.values);
  };
  {
    SCOPED_TRACE("another run's records");
    resume(firstRun, 0, fresh.evaluations - answered);
  }
  {
    SCOPED_TRACE("two runs' records, continuing the second");
    Recording both = firstRun;
    both.points.insert(both.points.end(), secondRun.points.begin(), secondRun.points.end());
    both.values.insert(both.values.end(), secondRun.values.begin(), secondRun.values.end());
    resume(both, firstRun.values.size(), 0);
  }

  // A noisy objective's two values at one point: each answers one call, in
  // the order they were made, and a third call asks the objective.
  Options noisy;
  noisy.maxEvaluations = 3;
  noisy.maxIter = 1;
  noisy.replayPoints = {7.0, 7.0, 0.0, 0.0, 0.0, 0.0};
  noisy.replayValues = {1.0, 41.5, 41.25};
  std::vector<double> values;
  noisy.onEvaluation = [&values](std::span<const double>, double f, std::int64_t) { values.push_back(f); };
  minimize([](std::span<const double>) { return 99.0; }, {0.0, 0.0}, noisy);
  EXPECT_EQ(values, (std::vector<double>{41.5, 41.25, 99.0}));
}

TEST(Minimize, EveryStatusHasItsOwnMessage) {
  const Status all[] = {Status::converged,       Status::maxIterations, Status::stoppedByCallback,
                        Status::evaluationLimit, Status::timeLimit,     Status::targetReached,
                        Status::interrupted};
  std::vector<std::string_view> messages;
  for (const Status status : all) {
    const std::string_view message = statusMessage(status);
    EXPECT_FALSE(message.empty());
    for (const std::string_view other : messages) {
      EXPECT_NE(message, other);
    }
    messages.push_back(message);
  }
}

}  // namespace
}  // namespace powell
