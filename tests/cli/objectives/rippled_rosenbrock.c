/* Rosenbrock's function with deterministic relative noise, as simulations
 * and fits produce it: f (1 + 1e-3 r(x)), r a triangle wave in |x|_1 with
 * period 1/32, so the noise is continuous but rippled on a scale far below
 * the valley's. Built from + * and truncation alone, so that every platform
 * computes the same doubles without a maths library. */
#include <powell/objective.h>

static double ripple(const double* x, int32_t n) {
  double norm1 = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    norm1 += x[i] < 0.0 ? -x[i] : x[i];
  }
  const double phase = 32.0 * norm1;
  /* Doubles from 2^52 up are whole, and the cast would overflow further up. */
  const double whole = phase < 4503599627370496.0 ? (double)(long long)phase : phase;
  const double fraction = phase - whole;
  const double distance = fraction < 0.5 ? 0.5 - fraction : fraction - 0.5;
  return 4.0 * distance - 1.0;
}

double targetFunction(const double* x, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i + 1 < n; i += 2) {
    const double valley = x[i + 1] - x[i] * x[i];
    const double offset = 1.0 - x[i];
    sum += 100.0 * valley * valley + offset * offset;
  }
  return sum * (1.0 + 1e-3 * ripple(x, n));
}
