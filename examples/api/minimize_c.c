/* Minimises a C function in-process with the C API: the worked quadratic
 * (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1 from (0, 0), counting its calls
 * through the user pointer.
 *
 *   find_package(powell 1.0 REQUIRED)
 *   target_link_libraries(app PRIVATE powell::shared) */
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

int main(void) {
  double x[2] = {0.0, 0.0};
  long calls = 0;
  powell_result result;
  powell_status status = powell_minimize(tiltedBowl, &calls, x, 2, 1e-6, 100, 0.1, &result);
  printf("%s\n", powell_status_message(status));
  printf("x = (%g, %g), F = %g\n", x[0], x[1], result.f);
  printf("%lld evaluations, %ld calls seen\n", (long long)result.evaluations, calls);
  return status == POWELL_CONVERGED ? 0 : 1;
}
