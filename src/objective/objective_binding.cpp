#include "objective/objective_binding.h"

#include <stdexcept>

namespace powell {

ObjectiveFn objective = nullptr;

void bindObjective(const std::string& dllPath, LoadedLibrary& library) {
  library = LoadedLibrary(platform::loadLibrary(dllPath));
  if (library.empty()) {
    throw std::runtime_error("Could not load DLL: " + dllPath);
  }
  objective = reinterpret_cast<ObjectiveFn>(platform::findSymbol(library.get(), "targetFunction"));
  if (objective == nullptr) {
    throw std::runtime_error("Function 'targetFunction' not found in DLL.");
  }
}

double evaluate(const Point& x) {
  if (objective == nullptr) {
    return 0.0;
  }
  return objective(x.data(), static_cast<std::int32_t>(x.size()));
}

void releaseObjective(LoadedLibrary& library) { library.reset(); }

}  // namespace powell
