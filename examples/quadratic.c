/* (x0 - 1)^2 + 10 (x1 + 2)^2 + x0 x1: a tilted bowl with its minimum near
 * (2.05128, -2.10256), F = -3.10256. */
#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  (void)n;
  const double u = x[0] - 1.0;
  const double v = x[1] + 2.0;
  return u * u + 10.0 * (v * v) + x[0] * x[1];
}
