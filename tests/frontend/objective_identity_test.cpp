#include "frontend/objective_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace powell {
namespace {

using Kind = ObjectiveIdentity::Kind;

// The line of the ObjectiveMismatch that call throws; "taken" for none.
template <typename Call>
std::string refusalOf(const Call& call) {
  try {
    call();
  } catch (const ObjectiveMismatch& mismatch) {
    return mismatch.what();
  }
  return "taken";
}

std::vector<double> pointsOf(const std::vector<std::vector<double>>& rows) {
  std::vector<double> points;
  for (const std::vector<double>& row : rows) {
    points.insert(points.end(), row.begin(), row.end());
  }
  return points;
}

TEST(RecheckRecords, SpreadsOverTheHistoryFromTheFirstToTheLast) {
  struct Case {
    std::size_t records;
    std::vector<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {1, {0}},
      {3, {0, 1, 2}},
      {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {19, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
      {1000, {0, 111, 222, 333, 444, 555, 666, 777, 888, 999}},
  };
  for (const Case& c : cases) {
    std::vector<double> points;
    for (std::size_t i = 0; i < c.records; ++i) {
      points.insert(points.end(), {static_cast<double>(i), -1.0});
    }
    EXPECT_EQ(recheckRecords(points, 2), c.expected) << c.records << " records";
  }
}

TEST(RecheckRecords, TakesNoPointTwice) {
  // A run that repeats the points of the one before, and one point asked
  // again and again: the nearest records of new points stand in.
  std::vector<std::vector<double>> rows;
  for (int run = 0; run < 2; ++run) {
    for (int i = 0; i < 6; ++i) {
      rows.push_back({static_cast<double>(i), 0.5});
    }
  }
  std::vector<std::size_t> chosen = recheckRecords(pointsOf(rows), 2);
  std::set<std::vector<double>> points;
  for (const std::size_t record : chosen) {
    points.insert(rows[record]);
  }
  EXPECT_EQ(points.size(), 6u);
  EXPECT_EQ(chosen.size(), 6u);
  EXPECT_EQ(chosen.front(), 0u);
  EXPECT_EQ(recheckRecords(pointsOf(std::vector<std::vector<double>>(50, {1.0, 2.0})), 2),
            std::vector<std::size_t>{0});
  // -0 and 0 are other points, bit for bit.
  EXPECT_EQ(recheckRecords(pointsOf({{0.0}, {-0.0}, {0.0}}), 1), (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(recheckRecords({}, 2).empty());
}

TEST(RecheckRecordedValues, EvaluatesTheChosenPointsAndNamesTheFirstThatDiffers) {
  std::vector<std::vector<double>> rows;
  std::vector<double> values;
  for (int i = 0; i < 40; ++i) {
    rows.push_back({0.25 * i});
    values.push_back(0.25 * i * i);
  }
  const std::vector<double> points = pointsOf(rows);
  for (const std::size_t batch : {1u, 3u, 20u}) {
    std::vector<double> asked;
    const auto same = [&asked](std::span<const double> x, std::span<double> f) {
      EXPECT_LE(x.size(), 20u);
      for (std::size_t i = 0; i < f.size(); ++i) {
        asked.push_back(x[i]);
        f[i] = 4 * x[i] * x[i];  // x is a quarter of the record's index
      }
    };
    recheckRecordedValues(points, values, 1, batch, same, "LIB", "run.csv");
    EXPECT_EQ(asked.size(), recheckedPoints);
    EXPECT_EQ(asked.front(), 0.0);
    EXPECT_EQ(asked.back(), 0.25 * 39);
  }
  // The same at the start, another function from the middle on.
  const auto later = [](std::span<const double> x, std::span<double> f) {
    for (std::size_t i = 0; i < f.size(); ++i) {
      f[i] = x[i] < 5 ? 4 * x[i] * x[i] : 896.8;
    }
  };
  EXPECT_EQ(refusalOf([&] { recheckRecordedValues(points, values, 1, 2, later, "LIB", "run.csv"); }),
            "cannot resume from run.csv: LIB gives 896.8 at recorded point 23 of 40 (x = 5.5), where the history "
            "has 121: it is another objective; start a new history");
  const auto first = [](std::span<const double>, std::span<double> f) { f[0] = -1; };
  EXPECT_EQ(refusalOf([&] { recheckRecordedValues(points, values, 1, 1, first, "LIB", "run.csv"); }),
            "cannot resume from run.csv: LIB gives -1 at the first recorded point (x = 0), where the history has 0: "
            "it is another objective; start a new history");
}

class ProgramIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("powell_identity_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_);
    // The words name files relative to the working folder, as a user's do.
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
  }
  void TearDown() override {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(directory_);
  }

  static std::string file(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
    return name;
  }

  std::filesystem::path directory_;
  std::filesystem::path home_;
};

TEST_F(ProgramIdentityTest, NamesTheWordsAndTheFilesTheyName) {
  const std::string program = file("./sim", "#!/bin/sh\n");
  const std::string script = file("sim.py", "print(1)\n");
  const std::string history = file("run.csv", "evaluation,iteration,f,x1\n");
  const ObjectiveIdentity identity = programIdentity({program, script, "--fast", history}, {history});
  EXPECT_EQ(identity.kind, Kind::program);
  EXPECT_EQ(identity.line, "program " + identity.key + " " + program + " " + script + " --fast " + history);
  // The words, the program's file and the script's; not the history's.
  EXPECT_NE(identity.key.find("+file0-"), std::string::npos);
  EXPECT_NE(identity.key.find("+file1-"), std::string::npos);
  EXPECT_EQ(identity.key.find("+file3-"), std::string::npos);
  const ObjectiveIdentity read = parseIdentityLine(identity.line);
  EXPECT_EQ(read.kind, Kind::program);
  EXPECT_EQ(read.key, identity.key);
  EXPECT_EQ(read.shown, identity.shown);
  EXPECT_FALSE(needsRecheck({read}, identity, false, "run.csv"));

  file("run.csv", "evaluation,iteration,f,x1\n1,0,2,3\n");
  EXPECT_EQ(programIdentity({program, script, "--fast", history}, {history}).key, identity.key);
  file("sim.py", "print(2)\n");
  const ObjectiveIdentity edited = programIdentity({program, script, "--fast", history}, {history});
  EXPECT_NE(edited.key, identity.key);
  EXPECT_EQ(refusalOf([&] { needsRecheck({read}, edited, false, "run.csv"); }),
            "cannot resume from run.csv: the program that made its values has changed since: " + script +
                " has changed (run.csv.objective); if it still computes the same function, add --recheck-objective "
                "to evaluate recorded points again, else start a new history");
  EXPECT_TRUE(needsRecheck({read}, edited, true, "run.csv"));
  std::filesystem::remove(script);
  const ObjectiveIdentity gone = programIdentity({program, script, "--fast", history}, {history});
  EXPECT_NE(refusalOf([&] { needsRecheck({read}, gone, false, "run.csv"); }).find(script + " is no file here now"),
            std::string::npos);
}

TEST_F(ProgramIdentityTest, ShowsWordsAsTheCommandWouldGiveThemAgain) {
  EXPECT_EQ(programIdentity({"python3", "-c", "print(7)", "it's", ""}, {}).shown,
            R"(python3 -c 'print(7)' 'it'\''s' '')");
  EXPECT_EQ(programIdentity({"echo", "two\nlines"}, {}).shown, "echo 'two?lines'");
  EXPECT_NE(programIdentity({"a b"}, {}).key, programIdentity({"a", "b"}, {}).key);
}

TEST(ObjectiveRecord, TellsWhatDiffersAndWhatToDo) {
  const ObjectiveIdentity library = parseIdentityLine("sha256 aaa lib.so");
  const ObjectiveIdentity withArgument = parseIdentityLine("sha256 aaa+arg-bbb lib.so (with --objective-arg)");
  const ObjectiveIdentity program = parseIdentityLine("program words-ccc+file0-ddd ./sim 1");
  const ObjectiveIdentity python = parseIdentityLine("python module.fun");
  const ObjectiveIdentity later = parseIdentityLine("julia Main.f");
  EXPECT_EQ(library.kind, Kind::library);
  EXPECT_EQ(library.shown, "lib.so");
  EXPECT_EQ(python.kind, Kind::python);
  EXPECT_EQ(later.kind, Kind::unknown);
  const ObjectiveIdentity rebuilt = parseIdentityLine("sha256 eee lib.so");
  const ObjectiveIdentity otherCommand = parseIdentityLine("program words-fff ./sim 2");
  const std::string prefix = "cannot resume from run.csv: ";
  const std::string advice = " (run.csv.objective); if it computes the same function, add --recheck-objective to "
                             "evaluate recorded points again, else start a new history";
  struct Case {
    std::vector<ObjectiveIdentity> recorded;
    ObjectiveIdentity current;
    bool recheck;
    std::optional<bool> needs;  // none: refused
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, rebuilt, false, false, ""},
      {{library, program}, library, false, false, ""},
      {{program}, program, false, false, ""},
      {{library}, ObjectiveIdentity{Kind::library, "", "unreadable.so", "", {}, ""}, false, false, ""},
      {{library}, rebuilt, true, true, ""},
      {{library},
       rebuilt,
       false,
       std::nullopt,
       prefix + "its values were made by another build of the objective than lib.so (run.csv.objective); if only "
                "the build changed, add --recheck-objective to evaluate recorded points again, else start a new "
                "history"},
      {{python}, rebuilt, true, true, ""},
      {{later}, otherCommand, true, true, ""},
      {{withArgument},
       rebuilt,
       true,
       std::nullopt,
       prefix + "its values were made with another --objective-arg (or none) than this run's (run.csv.objective); "
                "start a new history"},
      {{program}, withArgument, true, true, ""},
      {{program}, rebuilt, false, std::nullopt,
       prefix + "its values were made by the command `./sim 1`, not by lib.so" + advice},
      {{library}, otherCommand, false, std::nullopt,
       prefix + "its values were made by the library lib.so, not by the command `./sim 2` (run.csv.objective); if "
                "the command computes the same function, add --recheck-objective to evaluate recorded points "
                "again, else start a new history"},
      {{python}, otherCommand, false, std::nullopt,
       prefix + "its values were made by the Python function module.fun, not by the command `./sim 2` "
                "(run.csv.objective); if the command computes the same function, add --recheck-objective to "
                "evaluate recorded points again, else start a new history"},
      {{program},
       otherCommand,
       false,
       std::nullopt,
       prefix + "its values were made by another command, `./sim 1`, than this run's `./sim 2` (run.csv.objective); "
                "if both compute the same function, add --recheck-objective to evaluate recorded points again, "
                "else start a new history"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::optional<bool> needs;
    const std::string message =
        refusalOf([&] { needs = needsRecheck(c.recorded, c.current, c.recheck, "run.csv"); });
    EXPECT_EQ(needs, c.needs) << "case " << i;
    EXPECT_EQ(message, c.needs ? "taken" : c.message) << "case " << i;
  }
}

TEST(LibraryIdentity, JoinsTheArgumentsDigest) {
  const std::string library = POWELL_OBJECTIVE_DIR "/counting_quadratic" POWELL_LIBRARY_SUFFIX;
  const ObjectiveIdentity plain = libraryIdentity(library, "quadratic", std::nullopt);
  const ObjectiveIdentity given = libraryIdentity(library, "quadratic", std::string("3"));
  EXPECT_EQ(plain.key.size(), 64u);
  EXPECT_EQ(given.key.substr(0, 69), plain.key + "+arg-");
  EXPECT_NE(given.key, libraryIdentity(library, "quadratic", std::string("4")).key);
  EXPECT_EQ(given.line, "sha256 " + given.key + " quadratic (with --objective-arg)");
  EXPECT_EQ(parseIdentityLine(given.line).key, given.key);
  EXPECT_TRUE(libraryIdentity("/nonexistent/lib.so", "lib.so", std::nullopt).line.empty());
}

}  // namespace
}  // namespace powell
