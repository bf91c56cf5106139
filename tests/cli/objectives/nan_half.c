/* NaN wherever x[0] < 0; elsewhere the sum of (x[i] + 1)^2, which falls
 * towards that half, so the searches run into NaN from the finite side. */
#include <math.h>

#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  if (x[0] < 0.0) {
    return NAN;
  }
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double d = x[i] + 1.0;
    sum += d * d;
  }
  return sum;
}
