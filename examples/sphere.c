/* A sphere shifted to (1, 2, ..., n): the sum of (x[i] - (i + 1))^2, with
 * its minimum F = 0 there, for any number of variables. */
#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = x[i] - (double)(i + 1);
    sum += d * d;
  }
  return sum;
}
