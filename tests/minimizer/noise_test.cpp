#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <span>
#include <vector>

#include "minimizer/noise_level.h"
#include "powell/minimize.hpp"
#include "test_problems.h"

namespace powell {
namespace {

// A value in [-1, 1) that depends on every bit of x and on nothing else:
// noise as a simulation's rounding and stopping tests make it, the same
// at the same point and unrelated between neighbouring points.
double hashedNoise(std::span<const double> x) {
  std::uint64_t state = 0x243F6A8885A308D3ULL;
  for (const double coordinate : x) {
    state ^= std::bit_cast<std::uint64_t>(coordinate);
    state *= 0x9E3779B97F4A7C15ULL;
    state ^= state >> 29;
  }
  state *= 0xBF58476D1CE4E5B9ULL;
  state ^= state >> 32;
  return static_cast<double>(state >> 11) * 0x1p-52 - 1.0;
}

// 1 + the shifted sphere, times 1 + eps·u with u uniform on [-1, 1): the
// noise's standard deviation is eps·f/√3.
double noisySphere(std::span<const double> x, double eps) {
  return (1.0 + shiftedSphere(x)) * (1.0 + eps * hashedNoise(x));
}

TEST(NoiseTable, ReadsTheLevelOfNoiseAddedToSmoothValues) {
  // Values of a cubic along a line plus noise of known deviation: the
  // table reads the noise, not the cubic, within the factor a sample of
  // seven allows.
  struct Case {
    double spacing;
    double deviation;
  };
  const Case cases[] = {{1e-6, 1e-3}, {1e-6, 1e-7}, {1e-4, 1e-9}, {1e-3, 1e-5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "spacing " << c.spacing << ", deviation " << c.deviation);
    for (int line = 0; line < 20; ++line) {
      std::vector<double> values;
      for (int i = 0; i < 7; ++i) {
        const double t = 0.3 + c.spacing * i;
        const double point[] = {t, static_cast<double>(line)};
        values.push_back(2.0 + t * (1.0 - t * t) + c.deviation * std::sqrt(3.0) * hashedNoise(point));
      }
      const TableReading reading = readDifferenceTable(values);
      ASSERT_EQ(reading.verdict, TableVerdict::noise) << "line " << line;
      EXPECT_GT(reading.level, c.deviation / 4.0) << "line " << line;
      EXPECT_LT(reading.level, c.deviation * 4.0) << "line " << line;
    }
  }
}

TEST(NoiseTable, SaysWhichWayTheSpacingShouldMove) {
  // Equal values: below f's resolution. Values that differ by a tenth of
  // their size, or among which one is not a number: too far apart for
  // noise to show. A smooth function computed in doubles has noise too:
  // its rounding, which the higher differences show.
  const std::vector<double> flat(7, 3.0);
  const std::vector<double> quadratic{0.0, 1.0, 4.0, 9.0, 16.0, 25.0, 36.0};
  const std::vector<double> withNan{1.0, 1.0, NAN, 1.0, 1.0, 1.0, 1.0};
  std::vector<double> smooth;
  for (int i = 0; i < 7; ++i) {
    smooth.push_back(1.0 + 1e-3 * i + 1e-4 * i * i);
  }
  EXPECT_EQ(readDifferenceTable(flat).verdict, TableVerdict::stepTooSmall);
  EXPECT_EQ(readDifferenceTable(quadratic).verdict, TableVerdict::stepTooLarge);
  EXPECT_EQ(readDifferenceTable(withNan).verdict, TableVerdict::stepTooLarge);
  const TableReading rounding = readDifferenceTable(smooth);
  EXPECT_EQ(rounding.verdict, TableVerdict::noise);
  EXPECT_LT(rounding.level, 1e-15);
  EXPECT_EQ(readDifferenceTable(std::vector<double>{1.0, 2.0, 3.0}).verdict, TableVerdict::stepTooLarge);
}

TEST(NoiseTable, ReadsTheSameRelativeLevelAtAnyScale) {
  // Squares of differences of values near 1e300 overflow, and near 1e-300
  // underflow, unless the table works in units of the values' size.
  std::vector<double> values;
  for (int i = 0; i < 7; ++i) {
    const double point[] = {static_cast<double>(i)};
    values.push_back(1.0 + 1e-6 * hashedNoise(point));
  }
  const TableReading unit = readDifferenceTable(values);
  ASSERT_EQ(unit.verdict, TableVerdict::noise);
  for (const double scale : {0x1p-1000, 0x1p1000, 0x1p-960}) {
    std::vector<double> scaled;
    for (const double value : values) {
      scaled.push_back(value * scale);
    }
    const TableReading reading = readDifferenceTable(scaled);
    ASSERT_EQ(reading.verdict, TableVerdict::noise) << scale;
    EXPECT_DOUBLE_EQ(reading.level / scale, unit.level) << scale;
  }
}

// After a run, with every method: noise of known relative level is read
// within a factor of a few, a smooth function's at about the unit roundoff,
// and the estimate's calls are the run's own.
TEST(NoiseEstimate, ReadsKnownNoiseAtTheResultOfARun) {
  for (const Method method : allMethods) {
    for (const double eps : {1e-3, 1e-5, 1e-7, 0.0}) {
      SCOPED_TRACE(::testing::Message() << methodName(method) << ", eps " << eps);
      Options options;
      options.method = method;
      options.eps = 1e-4;
      options.estimateNoise = true;
      std::int64_t observed = 0;
      options.onEvaluation = [&observed](std::span<const double>, double, std::int64_t) { ++observed; };
      const auto f = [eps](std::span<const double> x) { return noisySphere(x, eps); };
      const Result result = minimize(f, {0.0, 0.0, 0.0, 0.0}, options);
      ASSERT_EQ(result.noise.verdict, NoiseVerdict::estimated);
      const double deviation = eps / std::sqrt(3.0);
      if (eps > 0.0) {
        EXPECT_GT(result.noise.relative, deviation / 4.0);
        EXPECT_LT(result.noise.relative, deviation * 4.0);
      } else {
        EXPECT_LT(result.noise.relative, 1e-14);
      }
      EXPECT_DOUBLE_EQ(result.noise.absolute, result.noise.relative * std::fabs(result.f));
      EXPECT_EQ(result.noise.evaluations % 6, 0);
      EXPECT_GE(result.noise.evaluations, 6);
      EXPECT_EQ(observed, result.evaluations);
    }
  }
}

TEST(NoiseEstimate, TheEstimateNeverChangesTheRunNorOversteps) {
  const auto f = [](std::span<const double> x) { return noisySphere(x, 1e-3); };
  Options options;
  options.method = Method::model;
  const Result plain = minimize(f, {0.5, 0.5}, options);
  EXPECT_EQ(plain.noise.verdict, NoiseVerdict::notEstimated);
  options.estimateNoise = true;
  const Result estimated = minimize(f, {0.5, 0.5}, options);
  EXPECT_EQ(estimated.x, plain.x);
  EXPECT_EQ(estimated.f, plain.f);
  EXPECT_EQ(estimated.status, plain.status);
  EXPECT_EQ(estimated.evaluations, plain.evaluations + estimated.noise.evaluations);

  // A budget that ends within the estimate: the run's result stands.
  options.maxEvaluations = plain.evaluations + 3;
  const Result cut = minimize(f, {0.5, 0.5}, options);
  EXPECT_EQ(cut.noise.verdict, NoiseVerdict::stopped);
  EXPECT_EQ(cut.status, plain.status);
  EXPECT_EQ(cut.x, plain.x);
  EXPECT_EQ(cut.evaluations, plain.evaluations + 3);  // the batch cut to what the budget had left
  // A run that the budget ended is not probed.
  options.maxEvaluations = 5;
  const Result early = minimize(f, {0.5, 0.5}, options);
  EXPECT_EQ(early.status, Status::evaluationLimit);
  EXPECT_EQ(early.noise.verdict, NoiseVerdict::notEstimated);
}

TEST(NoiseEstimate, AnInterruptDuringTheEstimateIsReportedAndTheResultStands) {
  const auto f = [](std::span<const double> x) { return noisySphere(x, 1e-3); };
  Options options;
  options.method = Method::model;
  const Result plain = minimize(f, {0.5, 0.5}, options);
  std::atomic<int> stop{0};
  options.estimateNoise = true;
  options.stopRequest = &stop;
  options.onEvaluation = [&](std::span<const double>, double, std::int64_t evaluation) {
    stop = evaluation >= plain.evaluations + 2 ? 1 : 0;
  };
  const Result stopped = minimize(f, {0.5, 0.5}, options);
  EXPECT_EQ(stopped.status, Status::interrupted);
  EXPECT_EQ(stopped.noise.verdict, NoiseVerdict::stopped);
  EXPECT_EQ(stopped.x, plain.x);
  EXPECT_EQ(stopped.f, plain.f);
  EXPECT_EQ(stopped.evaluations, plain.evaluations + 2);
}

TEST(NoiseEstimate, NeverCallsTheObjectiveAtAnInfiniteCoordinate) {
  // A flat F sends the line to its widest spacing; from near the largest
  // double, six steps of it would reach infinity on one side.
  for (const Method method : allMethods) {
    Options options;
    options.method = method;
    options.estimateNoise = true;
    bool infinite = false;
    options.onEvaluation = [&](std::span<const double> x, double, std::int64_t) {
      infinite = infinite || !std::isfinite(x[0]) || !std::isfinite(x[1]);
    };
    const Result result = minimize([](std::span<const double>) { return 1.0; }, {-1.5e308, 1.0}, options);
    EXPECT_FALSE(infinite) << methodName(method);
    EXPECT_NE(result.noise.verdict, NoiseVerdict::estimated) << methodName(method);
  }
}

TEST(NoiseEstimate, StaysInTheBox) {
  // Against an upper bound the line turns to the side with room; a box of
  // no width leaves none. No call leaves the box.
  const auto f = [](std::span<const double> x) { return noisySphere(x, 1e-5); };
  for (const double width : {1.0, 0.0}) {
    SCOPED_TRACE(width);
    Options options;
    options.estimateNoise = true;
    options.lower = {1.0 - width, 2.0 - width};
    options.upper = {1.0, 2.0};
    bool outside = false;
    options.onEvaluation = [&](std::span<const double> x, double, std::int64_t) {
      outside = outside || x[0] > 1.0 || x[1] > 2.0 || x[0] < 1.0 - width || x[1] < 2.0 - width;
    };
    const Result result = minimize(f, {1.0, 2.0}, options);
    EXPECT_FALSE(outside);
    EXPECT_EQ(result.noise.verdict, width > 0.0 ? NoiseVerdict::estimated : NoiseVerdict::noRoom);
  }
}

// Told the noise, the model method stops lowering its radius where the
// model errs no more than the noise, and restarts wider while restarts
// find values lower beyond it. Without it, a fit to noise at small radii
// ended these runs converged at a point the noise chose: the sphere at a
// true value of 1e-3, the rotated quadratic at 2e-3.
TEST(NoiseRestarts, ATimelyEndAndRestartsFindTrulyLowerPoints) {
  struct Case {
    const char* name;
    double (*smooth)(std::span<const double>);
    std::vector<double> x0;
  };
  const Case cases[] = {
      {"sphere", &shiftedSphere, std::vector<double>(8, 5.0)},
      {"rotated quadratic", [](std::span<const double> x) { return reflectedQuadratic(x, 0.0, 1e4); },
       {1.0, -2.0, 3.0, -4.0, 5.0, -6.0}},
  };
  constexpr double eps = 1e-3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = [&c](std::span<const double> x) { return (1.0 + c.smooth(x)) * (1.0 + eps * hashedNoise(x)); };
    Options options;
    options.method = Method::model;
    options.eps = 1e-8;
    const Result plain = minimize(f, c.x0, options);
    options.noiseLevel = eps;
    const Result told = minimize(f, c.x0, options);
    EXPECT_EQ(told.status, Status::converged);  // the restarts end by themselves
    EXPECT_LT(told.evaluations, 2 * plain.evaluations);
    EXPECT_LT(c.smooth(told.x), 0.6 * c.smooth(plain.x)) << c.smooth(told.x) << " against " << c.smooth(plain.x);
  }
}

TEST(NoiseRestarts, ANoiseLevelThatIsNotANumberIsRefused) {
  for (const double level : {-1e-3, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    Options options;
    options.method = Method::model;
    options.noiseLevel = level;
    EXPECT_THROW(minimize(&shiftedSphere, {0.0, 0.0}, options), std::invalid_argument) << level;
  }
}

}  // namespace
}  // namespace powell
