/* 1 + |x - (1, ..., 1)|² times 1 + eps u, where u in [-1, 1) hashes every
 * bit of x: noise of relative standard deviation eps/√3 that is the same
 * at the same point and unrelated between neighbouring points, as the
 * rounding and stopping tests of a simulation make it. eps is 1e-3, or the
 * number --objective-arg gives targetInit. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <powell/objective.h>

static double eps = 1e-3;

int targetInit(const char* arg) {
  eps = strtod(arg, NULL);
  return 0;
}

static double hashed(const double* x, int32_t n) {
  uint64_t state = 0x243F6A8885A308D3ULL;
  for (int32_t i = 0; i < n; ++i) {
    uint64_t bits;
    memcpy(&bits, &x[i], sizeof bits);
    state ^= bits;
    state *= 0x9E3779B97F4A7C15ULL;
    state ^= state >> 29;
  }
  state *= 0xBF58476D1CE4E5B9ULL;
  state ^= state >> 32;
  return (double)(state >> 11) * 0x1p-52 - 1.0;
}

double targetFunction(const double* x, int32_t n) {
  double sum = 1.0;
  for (int32_t i = 0; i < n; ++i) {
    sum += (x[i] - 1.0) * (x[i] - 1.0);
  }
  return sum * (1.0 + eps * hashed(x, n));
}
