// The C API's stop flag, set by another thread while the model method
// computes between two calls at n = 800, where a single stretch of its linear
// algebra lasts seconds: the run must end there, at a checkpoint, rather
// than at its next call. A program of its own, linked to libpowell as a
// caller's would be, since it bounds wall-clock time.
// Prints one line per failed check; exit status 1 if any failed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "powell/minimize.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t vars = 800;
// The flag is set once no call has come for this long: the method is then
// inside a long computation, not between two quick ones (those of this run
// take up to about 0.2 s).
constexpr auto quietBeforeStop = std::chrono::milliseconds(500);
// Should no computation last that long, the flag is set at this age of the run.
constexpr auto latestStop = std::chrono::seconds(20);
// Checkpoints come every few milliseconds of work; this leaves room for a
// loaded machine and a sanitizer's build, and is still below what is left of
// the stretch of algebra before call 1623 of this run (1.7 to 2.4 s in all on
// the machine this was written on), which a stop seen only at calls waits out.
constexpr auto stopWithin = std::chrono::seconds(1);

struct Watch {
  std::atomic<std::int64_t> calls{0};
  std::atomic<Clock::rep> lastCall{0};  // when the last call returned
};

// The chained Rosenbrock function: cheap, so the algebra outweighs the calls.
double rosenbrock(const double* x, std::int32_t n, void* user) {
  auto* watch = static_cast<Watch*>(user);
  double sum = 0.0;
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    const double a = x[i + 1] - x[i] * x[i];
    const double b = 1.0 - x[i];
    sum += 100.0 * a * a + b * b;
  }
  watch->calls.fetch_add(1);
  watch->lastCall.store(Clock::now().time_since_epoch().count());
  return sum;
}

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  Watch watch;
  // The caller's flag, a plain int as the C header declares it, written by
  // the other thread and read only by the library.
  volatile int flag = 0;
  powell_options options;
  powell_options_init(&options);
  options.method = POWELL_METHOD_MODEL;
  options.eps = 1e-12;
  options.max_iter = 1000000;
  options.stop_request = &flag;
  std::vector<double> x(vars, -1.0);
  powell_result result{};
  const Clock::time_point began = Clock::now();
  watch.lastCall.store(began.time_since_epoch().count());

  Clock::time_point stoppedAt;
  bool stopped = false;
  std::atomic<bool> runEnded{false};
  std::thread stopper([&] {
    while (!runEnded.load()) {
      const Clock::time_point now = Clock::now();
      const Clock::time_point last{Clock::duration(watch.lastCall.load())};
      if ((watch.calls.load() > 0 && now - last >= quietBeforeStop) || now - began >= latestStop) {
        stoppedAt = Clock::now();
        stopped = true;
        flag = 1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const powell_status status = powell_minimize_with(rosenbrock, &watch, x.data(), vars, &options, &result);
  const Clock::time_point ended = Clock::now();
  runEnded.store(true);
  stopper.join();

  check(status == POWELL_INTERRUPTED && result.status == POWELL_INTERRUPTED, "the run ends as interrupted");
  check(stopped && ended - stoppedAt < stopWithin, "the run ends soon after the flag is set");
  check(result.evaluations == watch.calls.load(), "every call counted");
  if (stopped) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - stoppedAt);
    std::printf("the run ended %lld ms after the flag was set, after %lld calls\n",
                static_cast<long long>(took.count()), static_cast<long long>(result.evaluations));
  }
  return failures == 0 ? 0 : 1;
}
