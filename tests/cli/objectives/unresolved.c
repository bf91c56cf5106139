/* Needs a symbol that nothing provides: loading it must fail up front. */
#include <powell/objective.h>

extern double helperThatDoesNotExist(double value);

double targetFunction(const double* x, int32_t n) {
  (void)n;
  return helperThatDoesNotExist(x[0]);
}
