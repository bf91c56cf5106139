// The transcript as a run's output: the tool's default.
#include <memory>
#include <ostream>

#include "frontend/output_error.h"
#include "frontend/progress_lines.h"
#include "frontend/run_output.h"
#include "frontend/transcript.h"

namespace powell {
namespace {

class TranscriptOutput final : public RunOutput {
 public:
  TranscriptOutput(const ToolOptions& options, std::ostream& out, std::ostream& err)
      : out_(out),
        progress_(options.progress ? &err : &out, options.progress ? "standard error" : "standard output",
                  options.progress ? ProgressLines::Kind::progress : ProgressLines::Kind::transcript) {}

  void banner(const RunSettings& settings, const Options& options) override {
    writeBanner(out_, settings, options);
    checkWritten(out_, "standard output");
  }

  Control iteration(const IterationReport& report) override { return progress_.write(report); }

  void checkIterations() override { progress_.check(); }

  void outcome(const FinishedRun& run) override {
    const Result& result = run.result;
    writeResultBlock(out_, result.status, result.x, result.f, result.iterations);
    if (run.options.estimateNoise) {
      out_ << noiseLine(result.noise) << std::endl;
    }
    out_.flush();
    checkWritten(out_, "standard output");
  }

  // The error line on stderr says it all.
  void error(const std::string&, const RunSettings*, const Options&, const Result*, double) override {}

 private:
  std::ostream& out_;
  ProgressLines progress_;
};

}  // namespace

std::unique_ptr<RunOutput> makeTranscriptOutput(const ToolOptions& options, std::ostream& out, std::ostream& err) {
  return std::make_unique<TranscriptOutput>(options, out, err);
}

}  // namespace powell
