#include "frontend/history_identity.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace powell {

std::string identityPath(const std::string& historyPath) { return historyPath + ".objective"; }

std::vector<std::string> recordedBuilds(const std::string& historyPath) {
  std::vector<std::string> lines;
  std::ifstream record(identityPath(historyPath), std::ios::binary);
  std::string line;
  while (std::getline(record, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();  // a record edited on Windows
    }
    if (line.find_first_not_of(" \t") != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

void recordObjective(const std::string& historyPath, const std::string& line, bool afresh) {
  std::error_code error;
  if (line.empty() || !std::filesystem::is_regular_file(historyPath, error)) {
    return;
  }
  std::ofstream record(identityPath(historyPath), afresh ? std::ios::binary | std::ios::trunc
                                                         : std::ios::binary | std::ios::app);
  record << line << '\n';
}

}  // namespace powell
