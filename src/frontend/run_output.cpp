#include "frontend/run_output.h"

namespace powell {

std::unique_ptr<RunOutput> makeRunOutput(const ToolOptions& options, std::ostream& out, std::ostream& err) {
  return options.json ? makeJsonOutput(options, out, err) : makeTranscriptOutput(options, out, err);
}

}  // namespace powell
