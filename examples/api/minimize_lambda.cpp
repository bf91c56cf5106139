// Minimises a lambda in-process with the C++ API: the worked quadratic
// (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1 from (0, 0).
//
//   find_package(powell 1.1 REQUIRED)
//   target_link_libraries(app PRIVATE powell::minimizer)
#include <cstdio>
#include <span>

#include <powell/minimize.hpp>

int main() {
  long calls = 0;
  const auto tiltedBowl = [&calls](std::span<const double> x) {
    ++calls;
    const double u = x[0] - 1.0;
    const double v = x[1] + 2.0;
    return u * u + 10.0 * (v * v) + x[0] * x[1];
  };

  powell::Options options;  // eps 1e-6, maxIter 100, step 0.1
  options.onIteration = [](const powell::IterationReport& report) {
    std::printf("iteration %d: F = %g (delta %g)\n", report.iteration, report.f, report.delta);
    return powell::Control::proceed;
  };
  const powell::Result result = powell::minimize(tiltedBowl, {0.0, 0.0}, options);

  std::printf("%s\n", powell::statusMessage(result.status).data());
  std::printf("x = (%g, %g), F = %g\n", result.x[0], result.x[1], result.f);
  std::printf("%lld evaluations, %ld calls seen\n", static_cast<long long>(result.evaluations), calls);
  return result.status == powell::Status::converged ? 0 : 1;
}
