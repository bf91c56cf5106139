#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "frontend/run_settings.h"
#include "objective/child_process.h"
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

TEST(ParseCommandLine, ObjectivesInChildProcessesWhereTheSystemRunsThem) {
  if (!platform::runsChildProcesses()) {
    // Windows: both ways are refused before anything runs.
    EXPECT_THROW_MESSAGE(parse({"--jobs=2", "l"}), OptionError,
                         "--command and --jobs above 1 are not available on Windows");
    EXPECT_THROW_MESSAGE(parse({"--command", "sim", "0"}), OptionError,
                         "--command and --jobs above 1 are not available on Windows");
    EXPECT_EQ(parse({"--jobs=1", "l"}).options.jobs, 1);
    return;
  }
  const CommandLine program =
      parse({"--command", "./sim 'a b' \"c\\\"d\"", "--jobs", "4", "--eval-timeout=2.5", "-1.5", "-inf", "1e-6"});
  EXPECT_EQ(program.options.command, "./sim 'a b' \"c\\\"d\"");
  EXPECT_EQ(program.options.commandWords, (std::vector<std::string>{"./sim", "a b", "c\"d"}));
  EXPECT_EQ(program.options.jobs, 4);
  EXPECT_EQ(program.options.evalTimeout, 2.5);
  EXPECT_EQ(program.firstRunArgument, 6);  // "-1.5" is x0: no LIB stands before it
  const CommandLine workers = parse({"--jobs=3", "--", "-l.so", "0"});
  EXPECT_EQ(workers.options.jobs, 3);
  EXPECT_TRUE(workers.options.command.empty());
  EXPECT_EQ(workers.firstRunArgument, 3);
  // Options after --command are still options; -h is still help.
  EXPECT_TRUE(parse({"--command=sim", "-h"}).options.help);
  EXPECT_TRUE(parse({"--command=sim", "--json", "0"}).options.json);

  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--jobs=0", "l"}, "--jobs needs a whole number of at least 1, not '0'"},
      {{"--jobs=4097", "l"}, "--jobs value '4097' is too large (at most 4096)"},
      {{"--eval-timeout=0", "--jobs=2", "l"}, "--eval-timeout needs a number of seconds above 0, not '0'"},
      {{"--eval-timeout=5", "l"}, "--eval-timeout needs --command or --jobs above 1: a call inside the tool cannot "
                                  "be cut short"},
      {{"--eval-timeout=5", "--jobs=1", "l"}, "--eval-timeout needs --command or --jobs above 1: a call inside the "
                                              "tool cannot be cut short"},
      {{"--command=", "0"}, "--command '': the command names no program"},
      {{"--command=sim 'a", "0"}, "--command 'sim 'a': the command has a ' without its closing '"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MESSAGE(parse(c.args), OptionError, c.message);
  }
}

// A file in the test's working folder, removed at the end of the test.
class TextFile {
 public:
  TextFile(std::string path, const std::string& text) : path_(std::move(path)) {
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~TextFile() { std::remove(path_.c_str()); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

 private:
  std::string path_;
};

TEST(ParseCommandLine, BoundsFromAFileAreItsNumbersByCommasWhiteSpaceOrLines) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct FileCase {
    const char* text;
    std::vector<double> expected;
  };
  const FileCase cases[] = {
      {"0 1.5 -inf\n", {0.0, 1.5, -inf}},             // one line, spaces
      {"0\n1.5\n-inf", {0.0, 1.5, -inf}},             // one a line, no last line end
      {"0, 1.5,\t-inf\r\n", {0.0, 1.5, -inf}},        // commas, a tab, CRLF
      {"  \n 7 \n\n", {7.0}},                         // a single value: every variable, as --lower=7
  };
  for (const FileCase& c : cases) {
    const TextFile file("bounds_test.txt", c.text);
    EXPECT_EQ(parse({"--lower=@bounds_test.txt", "l"}).options.minimize.lower, c.expected) << c.text;
    EXPECT_EQ(parse({"--upper", "@bounds_test.txt", "l"}).options.minimize.upper, c.expected) << c.text;
  }
}

TEST(ParseCommandLine, ABoundFileThatCannotServeIsNamedInTheMessage) {
  const TextFile empty("bounds_empty.txt", " \n");
  const TextFile word("bounds_word.txt", "0 1\nzero\n");
  const TextFile nan("bounds_nan.txt", "0,nan");
  EXPECT_THROW_MESSAGE(parse({"--lower=@bounds_missing.txt", "l"}), OptionError,
                       "--lower cannot read the file 'bounds_missing.txt'");
  EXPECT_THROW_MESSAGE(parse({"--lower=@bounds_empty.txt", "l"}), OptionError,
                       "--lower @bounds_empty.txt holds no number");
  EXPECT_THROW_MESSAGE(parse({"--upper=@bounds_word.txt", "l"}), OptionError,
                       "--upper @bounds_word.txt needs a number, not 'zero'");
  EXPECT_THROW_MESSAGE(parse({"--upper=@bounds_nan.txt", "l"}), OptionError,
                       "--upper @bounds_nan.txt needs a number, not 'nan'");
}

TEST(ParseCommandLine, StartWordsConvertBackToTheNumbersGiven) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct StartCase {
    const char* value;
    std::vector<double> expected;
  };
  const StartCase cases[] = {
      {"1,-2.5,3", {1.0, -2.5, 3.0}},
      {"0.1 0.2\t0.30000000000000004", {0.1, 0.2, 0.30000000000000004}},  // spaces: a line of a file of starts
      {"2.2250738585072014e-308,-inf,1e308", {2.2250738585072014e-308, -inf, 1e308}},  // the extremes survive
      {"-0", {-0.0}},
  };
  for (const StartCase& c : cases) {
    const std::vector<std::string> words = parse({"--start", c.value, "l", "1e-6", "10", "0.1"}).options.startWords;
    ASSERT_EQ(words.size(), c.expected.size()) << c.value;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const double converted = std::strtod(words[i].c_str(), nullptr);
      EXPECT_EQ(converted, c.expected[i]) << c.value;
      EXPECT_EQ(std::signbit(converted), std::signbit(c.expected[i])) << c.value;
    }
  }
  const TextFile file("start_test.txt", "1\n-2.5\n3\n");
  EXPECT_EQ(parse({"--start=@start_test.txt", "l", "1e-6", "10", "0.1"}).options.startWords,
            (std::vector<std::string>{"1", "-2.5", "3"}));
}

TEST(ParseCommandLine, WithStartOnlyTheThreeTrailingNumbersFollowLib) {
  const char* const message = "with --start, only LIB eps maxIter step follow the options";
  EXPECT_THROW_MESSAGE(parse({"--start=1,2", "l", "5", "1e-6", "10", "0.1"}), OptionError, message);
  EXPECT_THROW_MESSAGE(parse({"--start=1,2", "l", "1e-6", "10"}), OptionError, message);
  EXPECT_THROW_MESSAGE(parse({"--start=1,2"}), OptionError, message);
  if (platform::runsChildProcesses()) {
    EXPECT_THROW_MESSAGE(parse({"--start=1", "--command", "sim", "5", "1e-6", "10", "0.1"}), OptionError,
                         "with --start, only eps maxIter step follow the options");
  }
  EXPECT_EQ(parse({"--start=1", "--help"}).options.help, true);  // nothing runs
  EXPECT_THROW_MESSAGE(parse({"--start=1,nan", "l", "1e-6", "10", "0.1"}), OptionError,
                       "--start needs a number, not 'nan'");
  // A field left out would move every later number onto the wrong variable.
  for (const char* gap : {"--start=1,,2", "--start=,1,2", "--start=1,2,"}) {
    EXPECT_THROW_MESSAGE(parse({gap, "l", "1e-6", "10", "0.1"}), OptionError, "--start needs a number, not ''")
        << gap;
  }
  // Written exactly, a subnormal reaches strtod without a range error; the
  // run would refuse it later with a message of the library's own.
  EXPECT_THROW_MESSAGE(parse({"--start=0x1p-1074,2", "l", "1e-6", "10", "0.1"}), OptionError,
                       "--start value '0x1p-1074' is too close to 0 for a double");
  const TextFile withNul("start_nul.txt", std::string("1 2\0" "3\n", 6));
  EXPECT_THROW(parse({"--start=@start_nul.txt", "l", "1e-6", "10", "0.1"}), OptionError);  // not 1, 2
  EXPECT_THROW_MESSAGE(parse({"--start=@.", "l", "1e-6", "10", "0.1"}), OptionError,
                       "--start cannot read the file '.'");
}

// The lists a run reads have the limits of a run: at most maximumVariables
// numbers, and from a file at most largestListFile bytes, so that a device
// or a file named by mistake ends in one line instead of filling the memory.
TEST(ParseCommandLine, ListsAndFilesBeyondTheLimitsOfARunAreRefused) {
  const std::string most = std::to_string(maximumVariables);
  const std::string tooLong = "holds more than " + most + " numbers, the most variables a run may have";
  std::string numbers;
  for (std::size_t i = 0; i < maximumVariables; ++i) {
    numbers += i == 0 ? "1" : ",1";
  }
  const std::string oneMore = numbers + ",1";
  const std::string startMost = "--start=" + numbers;
  const std::string startOneMore = "--start=" + oneMore;
  const std::string lowerMost = "--lower=" + numbers;
  const std::string lowerOneMore = "--lower=" + oneMore;
  EXPECT_EQ(parse({startMost.c_str(), "l", "1e-6", "10", "0.1"}).options.startWords.size(), maximumVariables);
  EXPECT_THROW_MESSAGE(parse({startOneMore.c_str(), "l", "1e-6", "10", "0.1"}), OptionError, "--start " + tooLong);
  EXPECT_EQ(parse({lowerMost.c_str(), "l"}).options.minimize.lower.size(), maximumVariables);
  EXPECT_THROW_MESSAGE(parse({lowerOneMore.c_str(), "l"}), OptionError, "--lower " + tooLong);
  {
    const TextFile file("list_most.txt", numbers);
    EXPECT_EQ(parse({"--upper=@list_most.txt", "l"}).options.minimize.upper.size(), maximumVariables);
  }
  {
    const TextFile file("list_one_more.txt", oneMore);
    EXPECT_THROW_MESSAGE(parse({"--upper=@list_one_more.txt", "l"}), OptionError,
                         "--upper @list_one_more.txt " + tooLong);
  }
  // Size is read before numbers: a file of exactly the largest size is
  // read (blanks around one number), one byte more is not.
  const std::string tooLarge = " holds more than 16 MiB, far more than the numbers of a run";
  std::string padded(largestListFile, ' ');
  padded[largestListFile / 2] = '7';
  {
    const TextFile file("list_largest.txt", padded);
    EXPECT_EQ(parse({"--start=@list_largest.txt", "l", "1e-6", "10", "0.1"}).options.startWords,
              std::vector<std::string>{"7"});
  }
  {
    const TextFile file("list_too_large.txt", padded + " ");
    for (const char* option : {"--start", "--lower", "--upper"}) {
      const std::string argument = std::string(option) + "=@list_too_large.txt";
      EXPECT_THROW_MESSAGE(parse({argument.c_str(), "l", "1e-6", "10", "0.1"}), OptionError,
                           option + std::string(" @list_too_large.txt") + tooLarge);
    }
  }
  std::error_code error;
  if (std::filesystem::exists("/dev/zero", error)) {  // a POSIX device that never ends
    EXPECT_THROW_MESSAGE(parse({"--start=@/dev/zero", "l", "1e-6", "10", "0.1"}), OptionError,
                         "--start @/dev/zero" + tooLarge);
  }
}

// n is counted before the run converts or allocates anything: the typed
// coordinates, or the numbers of --start, with and without --command.
TEST(ParseCommandLine, MoreVariablesThanARunWithOptionsMayHaveAreRefused) {
  const std::string message =
      "n = " + std::to_string(maximumVariables + 1) + " variables is more than the " +
      std::to_string(maximumVariables) + " a run may have";
  struct Lead {
    std::vector<const char*> words;  // what stands before x0
    int firstRunArgument;
    bool needsChildren;
  };
  const Lead leads[] = {
      {{"lib.so"}, 1, false},
      {{"--json", "lib.so"}, 2, false},
      {{"--command", "sim"}, 3, true},
  };
  for (const Lead& lead : leads) {
    if (lead.needsChildren && !platform::runsChildProcesses()) {
      continue;
    }
    for (const std::size_t n : {maximumVariables, maximumVariables + 1}) {
      std::vector<const char*> args = lead.words;
      args.insert(args.end(), n, "0");
      args.insert(args.end(), {"1e-6", "10", "0.1"});
      // Without options the command line runs at any n it can hold, as it always has.
      const bool withOptions = lead.words.front()[0] == '-';
      if (n <= maximumVariables || !withOptions) {
        EXPECT_EQ(parse(args).firstRunArgument, lead.firstRunArgument) << lead.words.front();
      } else {
        EXPECT_THROW_MESSAGE(parse(args), OptionError, message) << lead.words.front();
      }
    }
  }
  // Fewer than the run's arguments is the argument count's to report.
  EXPECT_EQ(parse({"lib.so"}).firstRunArgument, 1);
  EXPECT_EQ(parse({"--help"}).options.help, true);
}

// --list-methods for scripts and people alike: each line a method's name,
// the default first, then a tab and what it is for; the expensive
// objective's choice is named as such.
TEST(MethodListText, NamesEachMethodFirstThenWhatItIsFor) {
  std::istringstream lines(methodListText());
  std::vector<std::string> names;
  std::string modelPurpose;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    ASSERT_GT(line.size(), tab + 1) << line;
    names.push_back(line.substr(0, tab));
    if (names.back() == "model") {
      modelPurpose = line.substr(tab + 1);
    }
  }
  std::vector<std::string> expected;
  for (const Method method : allMethods) {
    expected.emplace_back(methodName(method));
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(names.front(), methodName(Options().method));  // the default first
  EXPECT_NE(modelPurpose.find("expensive"), std::string::npos) << modelPurpose;
  EXPECT_NE(helpText().find("expensive to evaluate, add --method model"), std::string::npos);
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
