/* Minimises a C function in-process with the C API: the worked quadratic
 * (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1 from (0, 0), counting its calls
 * through the user pointer and printing each iteration; Ctrl-C stops the
 * run with the best point so far.
 *
 *   cc minimize_c.c $(pkg-config --cflags --libs powell)
 * or with CMake:
 *   find_package(powell 1.1 REQUIRED)
 *   target_link_libraries(app PRIVATE powell::shared) */
#include <signal.h>
#include <stdio.h>

#include <powell/minimize.h>

static double tiltedBowl(const double* x, int32_t n, void* user) {
  long* calls = (long*)user;
  double u = x[0] - 1.0;
  double v = x[1] + 2.0;
  (void)n;
  ++*calls;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
}

static volatile sig_atomic_t stopRequested = 0;

static void onInterrupt(int signalNumber) {
  (void)signalNumber;
  stopRequested = 1;
}

/* Returning non-zero would stop the run with POWELL_STOPPED_BY_CALLBACK. */
static int printIteration(const powell_iteration* report, void* user) {
  (void)user;
  printf("iteration %d: F = %g (delta %g)\n", report->iteration, report->f, report->delta);
  return 0;
}

int main(void) {
  double x[2] = {0.0, 0.0};
  long calls = 0;
  powell_result result;
  powell_options options;
  powell_status status;
  powell_options_init(&options); /* eps 1e-6, max_iter 100, step 0.1 */
  options.on_iteration = printIteration;
  options.stop_request = (const volatile int*)&stopRequested;
  signal(SIGINT, onInterrupt);
  status = powell_minimize_with(tiltedBowl, &calls, x, 2, &options, &result);
  printf("%s\n", powell_status_message(status));
  printf("x = (%g, %g), F = %g\n", x[0], x[1], result.f);
  printf("%lld evaluations, %ld calls seen\n", (long long)result.evaluations, calls);
  return status == POWELL_CONVERGED ? 0 : 1;
}
