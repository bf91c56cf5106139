/* Returns +infinity at every point, so every change of F is inf - inf. */
#include <math.h>

#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  (void)x;
  (void)n;
  return INFINITY;
}
