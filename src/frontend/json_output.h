#pragma once

#include <string>
#include <string_view>

#include "frontend/run_settings.h"
#include "powell/minimize.hpp"

namespace powell {

// The object's fields that describe the run's settings, after a comma:
// ", \"library\": ..., \"method\": ...".
std::string jsonSettingsFields(const RunSettings& settings, const Options& options);

// The --json name of a status, e.g. "max_iterations".
const char* jsonStatusName(Status status);

// text as a JSON string in quotes: quotes, backslashes and control
// characters escaped, valid UTF-8 kept as it is, and each byte that is not
// part of valid UTF-8 replaced by U+FFFD, so that any path gives valid JSON.
std::string jsonString(std::string_view text);

}  // namespace powell
