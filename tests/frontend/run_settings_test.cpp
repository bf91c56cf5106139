#include "frontend/run_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

namespace powell {
namespace {

struct RealCase {
  const char* text;
  double expected;
};

TEST(ConvertReal, AcceptsTheLongestValidPrefix) {
  const RealCase cases[] = {
      {"0.1", 0.1},      {"-2", -2.0},       {"0.5abc", 0.5},    {"  \t1.5", 1.5},
      {"1e-6", 1e-6},    {"0x1.8p1", 3.0},   {"0x10", 16.0},     {"+5", 5.0},
      {"1e", 1.0},       {"-0", -0.0},       {"2,5", 2.0},       {"1.7976931348623157e308", 1.7976931348623157e308},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(convertReal(c.text), c.expected) << c.text;
  }
  EXPECT_TRUE(std::signbit(convertReal("-0")));
}

TEST(ConvertReal, AcceptsInfinityAndNan) {
  EXPECT_EQ(convertReal("inf"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(convertReal("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(convertReal("nan")));
  EXPECT_TRUE(std::isnan(convertReal("NAN(123)")));
}

TEST(ConvertReal, RejectsTextWithoutANumber) {
  for (const char* text : {"", " ", "abc", "-", "+", ".", "e5", "--1"}) {
    EXPECT_THROW_MESSAGE(convertReal(text), std::invalid_argument, "invalid stod argument");
  }
}

TEST(ConvertReal, RejectsOverflow) {
  for (const char* text : {"1e999", "-1e999", "1e999abc"}) {
    EXPECT_THROW_MESSAGE(convertReal(text), std::out_of_range, "stod argument out of range");
  }
}

struct IntegerCase {
  const char* text;
  std::int32_t expected;
};

TEST(ConvertInteger, AcceptsTheLongestValidPrefixInBaseTen) {
  const IntegerCase cases[] = {
      {"100", 100},           {"12abc", 12},         {" 5", 5},         {"+5", 5},
      {"-3", -3},             {"0x10", 0},           {"1e3", 1},        {"2.9", 2},
      {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<std::int32_t>::min()},
  };
  for (const IntegerCase& c : cases) {
    EXPECT_EQ(convertInteger(c.text), c.expected) << c.text;
  }
}

TEST(ConvertInteger, RejectsTextWithoutANumber) {
  for (const char* text : {"", " ", "abc", "-", "+", "x1"}) {
    EXPECT_THROW_MESSAGE(convertInteger(text), std::invalid_argument, "invalid stoi argument");
  }
}

TEST(ConvertInteger, KeepsToTheThirtyTwoBitRange) {
  for (const char* text : {"2147483648", "-2147483649", "3000000000", "99999999999999999999999"}) {
    EXPECT_THROW_MESSAGE(convertInteger(text), std::out_of_range, "stoi argument out of range");
  }
}

RunSettings parse(const std::vector<const char*>& args, Options& options) {
  return parseRunSettings(static_cast<int>(args.size()), args.data(), options);
}

RunSettings parse(const std::vector<const char*>& args) {
  Options options;
  return parse(args, options);
}

TEST(ParseRunSettings, SplitsCoordinatesFromTheThreeTrailingNumbers) {
  Options options;
  const RunSettings settings = parse({"powell", "lib.dll", "1.5", "-2", "0.000001", "200", "0.1"}, options);
  EXPECT_EQ(settings.dllPath, "lib.dll");
  EXPECT_EQ(settings.vars, 2);
  EXPECT_EQ(settings.startPoint, (std::vector<double>{1.5, -2.0}));
  EXPECT_EQ(options.eps, 0.000001);
  EXPECT_EQ(options.maxIter, 200);
  EXPECT_EQ(options.step, 0.1);
}

TEST(ParseRunSettings, FiveArgumentsGiveOneVariable) {
  Options options;
  const RunSettings settings = parse({"powell", "lib.so", "7", "-1", "-5", "0"}, options);
  EXPECT_EQ(settings.vars, 1);
  EXPECT_EQ(settings.startPoint, (std::vector<double>{7.0}));
  EXPECT_EQ(options.eps, -1.0);
  EXPECT_EQ(options.maxIter, -5);
  EXPECT_EQ(options.step, 0.0);
}

TEST(ParseRunSettings, TheFirstFailingArgumentDecides) {
  // Coordinates before eps, eps before maxIter, maxIter before step.
  EXPECT_THROW_MESSAGE(parse({"powell", "l", "abc", "1e999", "x", "x"}), std::invalid_argument,
                       "invalid stod argument");
  EXPECT_THROW_MESSAGE(parse({"powell", "l", "0", "1e999", "x", "x"}), std::out_of_range,
                       "stod argument out of range");
  EXPECT_THROW_MESSAGE(parse({"powell", "l", "0", "1", "x", "1e999"}), std::invalid_argument,
                       "invalid stoi argument");
  EXPECT_THROW_MESSAGE(parse({"powell", "l", "0", "1", "3000000000", "x"}), std::out_of_range,
                       "stoi argument out of range");
  EXPECT_THROW_MESSAGE(parse({"powell", "l", "0", "1", "5", "x"}), std::invalid_argument,
                       "invalid stod argument");
}

TEST(ApplySingleBoundsToAll, OneValueStandsForEveryVariableAndAListStaysAsGiven) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct BoundsCase {
    std::vector<double> lower, upper;
    std::size_t variables;
    std::vector<double> expectedLower, expectedUpper;
  };
  const BoundsCase cases[] = {
      {{0.0}, {}, 5, {0.0, 0.0, 0.0, 0.0, 0.0}, {}},          // --lower=0 with n = 5
      {{}, {inf}, 3, {}, {inf, inf, inf}},                    // --upper=inf
      {{-1.0}, {2.0}, 2, {-1.0, -1.0}, {2.0, 2.0}},           // both at once
      {{-1.0, 0.0}, {1.0}, 2, {-1.0, 0.0}, {1.0, 1.0}},       // a list beside one value
      {{0.0, 0.0, 0.0}, {}, 2, {0.0, 0.0, 0.0}, {}},          // a wrong length is the check's to refuse
      {{4.0}, {}, 1, {4.0}, {}},                              // n = 1: one value was already one per variable
      {{}, {}, 4, {}, {}},                                    // no bounds stay none
  };
  for (const BoundsCase& c : cases) {
    Options options;
    options.lower = c.lower;
    options.upper = c.upper;
    applySingleBoundsToAll(options, c.variables);
    EXPECT_EQ(options.lower, c.expectedLower) << c.variables << " variables";
    EXPECT_EQ(options.upper, c.expectedUpper) << c.variables << " variables";
  }
}

// A run that cannot allocate its storage is told what the method holds at
// its n, the largest n included; a small run's failure is not the method's.
TEST(OutOfMemoryText, NamesTheMethodNAndTheMemoryItHolds) {
  struct MemoryCase {
    std::size_t variables;
    Method method;
    const char* expected;
  };
  const MemoryCase cases[] = {
      {maximumVariables, Method::model, "out of memory: the model method at n = 10000 holds about 8.8 GB"},
      {maximumVariables, Method::basic, "out of memory: the basic method at n = 10000 holds about 0.8 GB"},
      {4000, Method::model, "out of memory: the model method at n = 4000 holds about 1.4 GB"},
      {100, Method::model, "out of memory"},
      {1000, Method::basic, "out of memory"},
  };
  for (const MemoryCase& c : cases) {
    EXPECT_EQ(outOfMemoryText(c.variables, c.method), c.expected) << c.variables;
  }
}

}  // namespace
}  // namespace powell
