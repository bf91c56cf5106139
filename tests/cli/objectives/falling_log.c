/* -log(1 + |x[0] + ... + x[n-1]|): unbounded below, but ever more slowly, so
 * a search follows it out toward the ends of the doubles, where the fourth
 * powers of displacements that a quadratic model is built from overflow.
 * log() is libm's, linked by powell_add_objective alone: the tool does not
 * bring libm, so the case that runs this fails if the helper stops linking it. */
#include <math.h>

#include <powell/objective.h>

double targetFunction(const double* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sum += x[i];
  }
  return -log(1.0 + fabs(sum));
}
