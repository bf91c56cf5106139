#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "frontend/run_settings.h"
#include "powell/minimize.hpp"

namespace powell {

// What the --json object reports; a run that failed has no result.
struct JsonReport {
  std::string status;             // converged, max_iterations, ..., or error
  std::string message;
  const RunSettings* settings = nullptr;  // null when the command line did not convert
  Method method = Method::basic;
  const Result* result = nullptr;         // null for an error
  double seconds = 0.0;
};

// The --json name of a status, e.g. "max_iterations".
const char* jsonStatusName(Status status);

// Writes the report as one JSON object and a newline. Numbers are in
// round-trip form; a non-finite number is written as null, with its text
// ("nan", "inf", "-inf") in a sibling field named after it with "_text"
// (for x, an array of texts), so every standard parser accepts the object.
void writeJsonReport(std::ostream& out, const JsonReport& report);

}  // namespace powell
