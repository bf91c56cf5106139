#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "test_support.h"

namespace powell {
namespace {

CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "powell");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(ParseCommandLine, FillsTheLibrarysOptionsAndFindsLib) {
  const CommandLine commandLine = parse({"--max-evals=50", "--max-time", "2.5", "--target=-3", "--method=model",
                                         "--lower=-1,-inf", "--upper", "1, 2", "--json", "lib.so", "0", "0"});
  const Options& options = commandLine.options.minimize;
  EXPECT_EQ(options.maxEvaluations, 50);
  EXPECT_EQ(options.maxSeconds, 2.5);
  EXPECT_EQ(options.target, -3.0);
  EXPECT_EQ(options.method, Method::model);
  EXPECT_EQ(options.lower, (std::vector<double>{-1.0, -std::numeric_limits<double>::infinity()}));
  EXPECT_EQ(options.upper, (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(commandLine.options.json);
  EXPECT_EQ(commandLine.firstRunArgument, 10);
}

TEST(ParseCommandLine, WithoutOptionsKeepsTheLibrarysDefaults) {
  const CommandLine commandLine = parse({"lib.so", "0", "1e-6", "100", "0.1"});
  const Options defaults;
  const Options& options = commandLine.options.minimize;
  EXPECT_EQ(options.maxEvaluations, defaults.maxEvaluations);
  EXPECT_EQ(options.maxSeconds, defaults.maxSeconds);
  EXPECT_TRUE(std::isnan(options.target));
  EXPECT_EQ(options.method, defaults.method);
  EXPECT_TRUE(options.lower.empty() && options.upper.empty());
  EXPECT_EQ(commandLine.firstRunArgument, 1);
}

// Every numeric option reads its value by one rule: the number as a whole,
// white space around it ignored.
TEST(ParseCommandLine, NumericValuesFollowOneRule) {
  EXPECT_EQ(parse({"--max-evals", " 5", "l"}).options.minimize.maxEvaluations, 5);
  EXPECT_EQ(parse({"--max-evals", "5 ", "l"}).options.minimize.maxEvaluations, 5);
  EXPECT_EQ(parse({"--max-evals", "+5", "l"}).options.minimize.maxEvaluations, 5);
  EXPECT_EQ(parse({"--max-time", "1 ", "l"}).options.minimize.maxSeconds, 1.0);
  EXPECT_EQ(parse({"--max-time", "\t1", "l"}).options.minimize.maxSeconds, 1.0);
  EXPECT_EQ(parse({"--target", " -2 ", "l"}).options.minimize.target, -2.0);
  EXPECT_EQ(parse({"--lower", " 1 , 2 ", "l"}).options.minimize.lower, (std::vector<double>{1.0, 2.0}));
}

TEST(ParseCommandLine, MessagesNameTheRealProblem) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--max-time=1e-320", "l"}, "--max-time value '1e-320' is too close to 0 for a double"},
      {{"--max-time=1e999", "l"}, "--max-time value '1e999' is too large for a double"},
      {{"--target=-1e-400", "l"}, "--target value '-1e-400' is too close to 0 for a double"},
      {{"--max-time=0", "l"}, "--max-time needs a number of seconds above 0, not '0'"},
      {{"--max-time=1 s", "l"}, "--max-time needs a number, not '1 s'"},
      {{"--max-time=nan", "l"}, "--max-time needs a number, not 'nan'"},
      {{"--max-evals=99999999999999999999", "l"}, "--max-evals value '99999999999999999999' is too large"},
      {{"--max-evals=-99999999999999999999", "l"}, "--max-evals needs a whole number of at least 1, not "
                                                   "'-99999999999999999999'"},
      {{"--max-evals= ", "l"}, "--max-evals needs a whole number of at least 1, not ' '"},
      {{"--max-evals=1.5", "l"}, "--max-evals needs a whole number of at least 1, not '1.5'"},
      {{"--lower=1,,2", "l"}, "--lower needs a number, not ''"},
      {{"--json=1", "l"}, "--json takes no value"},
      {{"--method"}, "--method needs a value"},
      {{"--bogus", "l"}, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MESSAGE(parse(c.args), OptionError, c.message);
  }
}

TEST(AsksForJson, LooksOnlyAmongTheOptions) {
  const auto asks = [](std::vector<const char*> args) {
    args.insert(args.begin(), "powell");
    return asksForJson(static_cast<int>(args.size()), args.data());
  };
  EXPECT_TRUE(asks({"--bogus", "--json", "lib.so"}));
  EXPECT_TRUE(asks({"--json", "--max-evals=0"}));
  EXPECT_FALSE(asks({"--bogus", "lib.so", "--json"}));
  EXPECT_FALSE(asks({"--", "--json"}));
  // Past an option's value, as the parser reads them.
  EXPECT_TRUE(asks({"--max-time", "0", "--json", "lib.so"}));
  EXPECT_TRUE(asks({"--history", "h.csv", "--json", "--bogus", "lib.so"}));
  EXPECT_FALSE(asks({"--history", "--json", "lib.so"}));
  EXPECT_FALSE(asks({}));
}

}  // namespace
}  // namespace powell
