#pragma once

#include <string>
#include <vector>

namespace powell {

// Which objectives a history's values came from, kept beside it in
// HISTORY.objective: one line per objective (objective_identity.h says
// what each names), added to and never rewritten while the history grows.
// A history without one (from an older version of the tool) names none.
std::string identityPath(const std::string& historyPath);

// The lines of the record of the history at historyPath, but empty ones;
// none when it has no record.
std::vector<std::string> recordedBuilds(const std::string& historyPath);

// Writes line to the record of the history at historyPath (only a regular
// file has a record beside it): as a new record for a history started
// afresh, else added to the end. A record that cannot be written leaves the
// history as one of an older version; nothing else depends on it.
void recordObjective(const std::string& historyPath, const std::string& line, bool afresh);

}  // namespace powell
