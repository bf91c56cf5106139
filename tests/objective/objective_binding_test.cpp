#include "objective/objective_binding.h"

#include <gtest/gtest.h>
#include <powell/objective.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "powell/minimize.hpp"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace powell {
namespace {

const std::string objectiveDir = POWELL_OBJECTIVE_DIR;

std::string objectivePath(const char* name) { return objectiveDir + "/" + name + POWELL_LIBRARY_SUFFIX; }

// The SDK's declaration and the tool's call form must be one and the same.
static_assert(std::is_same_v<decltype(&targetFunction), ObjectiveFn>);

const double* seenAddress = nullptr;
std::int32_t seenCount = -1;

double recordCall(const double* x, std::int32_t n) {
  seenAddress = x;
  seenCount = n;
  return 42.5;
}

TEST(ObjectiveBinding, EvaluatePassesThePointsOwnStorageAndLength) {
  const std::vector<double> x{1.0, 2.0, 3.0};
  const ObjectiveRef objective(&recordCall);
  EXPECT_EQ(objective(x), 42.5);
  EXPECT_EQ(seenAddress, x.data());
  EXPECT_EQ(seenCount, 3);
}

TEST(ObjectiveBinding, BindsTargetFunctionOfALibrary) {
  LoadedLibrary library;
  const ObjectiveFn objective = bindObjective(objectivePath("counting_quadratic"), library);
  EXPECT_FALSE(library.empty());
  ASSERT_NE(objective, nullptr);
  const double origin[] = {0.0, 0.0};
  EXPECT_EQ(objective(origin, 2), 41.0);
  releaseObjective(library);
  EXPECT_TRUE(library.empty());
}

TEST(ObjectiveBinding, ALibraryThatDoesNotLoadLeavesTheSlotEmpty) {
  LoadedLibrary library;
  const std::string path = objectiveDir + "/no_such_objective" + POWELL_LIBRARY_SUFFIX;
  EXPECT_THROW_MESSAGE(bindObjective(path, library), std::runtime_error, "Could not load DLL: " + path);
  EXPECT_TRUE(library.empty());
}

TEST(ObjectiveBinding, AMissingTargetFunctionKeepsTheLibraryForRelease) {
  LoadedLibrary library;
  EXPECT_THROW_MESSAGE(bindObjective(objectivePath("no_target"), library), std::runtime_error,
                       "Function 'targetFunction' not found in DLL.");
  EXPECT_FALSE(library.empty());
}

// True while the library at path is mapped into the process.
#ifdef _WIN32
bool isLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }
#else
bool isLoaded(const std::string& path) {
  void* probe = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (probe != nullptr) {
    dlclose(probe);
  }
  return probe != nullptr;
}
#endif

TEST(ObjectiveBinding, ReleaseUnloadsTheLibraryOnceAfterAMissingSymbol) {
  const std::string path = objectivePath("no_target");
  LoadedLibrary library;
  EXPECT_THROW(bindObjective(path, library), std::runtime_error);
  EXPECT_TRUE(isLoaded(path));
  releaseObjective(library);
  EXPECT_FALSE(isLoaded(path));
  releaseObjective(library);  // a second release must not reach the loader
  EXPECT_TRUE(library.empty());
}

TEST(ObjectiveBinding, TheOwningHandleReleasesWhenItGoesOutOfScope) {
  const std::string path = objectivePath("counting_quadratic");
  {
    LoadedLibrary library;
    bindObjective(path, library);
    LoadedLibrary moved = std::move(library);
    EXPECT_TRUE(library.empty());
    EXPECT_TRUE(isLoaded(path));
  }
  EXPECT_FALSE(isLoaded(path));
}

// With a second reference held elsewhere, a release that went to the loader
// twice would unload the library, and one that never went would keep it.
TEST(ObjectiveBinding, ReleaseDropsExactlyTheOneReferenceTheBindingTook) {
  for (const char* name : {"counting_quadratic", "no_target"}) {
    SCOPED_TRACE(name);
    const std::string path = objectivePath(name);
    const platform::LibraryHandle otherReference = platform::loadLibrary(path);
    ASSERT_NE(otherReference, nullptr);
    LoadedLibrary library;
    try {
      bindObjective(path, library);
    } catch (const std::runtime_error&) {
      // no_target: the handle stays for the release below.
    }
    releaseObjective(library);
    releaseObjective(library);
    EXPECT_TRUE(isLoaded(path));
    platform::releaseLibrary(otherReference);
    EXPECT_FALSE(isLoaded(path));
  }
}

}  // namespace
}  // namespace powell
