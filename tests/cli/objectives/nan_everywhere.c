/* Returns NaN at every point: no comparison of values ever succeeds. */
#include <math.h>

#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  (void)x;
  (void)n;
  return NAN;
}
