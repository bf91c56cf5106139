#include "objective/objective_binding.h"

#include <stdexcept>

namespace powell {

ObjectiveFn bindObjective(const std::string& dllPath, LoadedLibrary& library) {
  library = LoadedLibrary(platform::loadLibrary(dllPath));
  if (library.empty()) {
    throw std::runtime_error("Could not load DLL: " + dllPath);
  }
  const auto objective = reinterpret_cast<ObjectiveFn>(platform::findSymbol(library.get(), "targetFunction"));
  if (objective == nullptr) {
    throw std::runtime_error("Function 'targetFunction' not found in DLL.");
  }
  return objective;
}

void releaseObjective(LoadedLibrary& library) { library.reset(); }

}  // namespace powell
