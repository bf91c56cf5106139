/* The n-dimensional Rosenbrock function: a curved valley with its minimum
 * F = 0 at (1, ..., 1). */
#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const double valley = x[i + 1] - x[i] * x[i];
    const double slope = 1.0 - x[i];
    sum += 100.0 * valley * valley + slope * slope;
  }
  return sum;
}
