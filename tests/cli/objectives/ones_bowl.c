/* The sum of (x[i] - 1)^2 for any number of variables: a cheap objective
 * with its minimum 0 at (1, ..., 1). */
#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = x[i] - 1.0;
    sum += d * d;
  }
  return sum;
}
