/* The mid-size set (midsize_problems.h). The Moré–Garbow–Hillstrom entries
 * take their function and start from the first instance of the same paper
 * number in mgh_problems.c, so that both sets evaluate the same code. */
#include "midsize_problems.h"

#include <math.h>
#include <stddef.h>
#include <stdio.h>

static double sq(double v) { return v * v; }

/* ARWHEAD (CUTEst; Conn, Gould, Lescrenier and Toint 1994):
 * sum_{i<n} (x_i^2 + x_n^2)^2 - 4 x_i + 3, least value 0 at x_i = 1 (i < n), x_n = 0;
 * start at all ones. */
static double arwhead(const double* x, int32_t n, int32_t m) {
  (void)m;
  const double last = x[n - 1] * x[n - 1];
  double sum = 0.0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    sum += sq(x[i] * x[i] + last) - 4.0 * x[i] + 3.0;
  }
  return sum;
}

static void start_arwhead(double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    x[i] = 1.0;
  }
}

/* sum_i c^(i/(n-1)) y_i^2, y the reflection of x - 1 in the plane normal to
 * v = (1, 2, ..., n), i = 0 ... n-1: condition c, least value 0 at all ones,
 * its axes along none of the coordinates. O(n) per value. */
static double reflected_quadratic(const double* x, int32_t n, double condition) {
  double along = 0.0;
  double normal = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    along += (i + 1.0) * (x[i] - 1.0);
    normal += (i + 1.0) * (i + 1.0);
  }
  const double factor = 2.0 * along / normal;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double y = (x[i] - 1.0) - factor * (i + 1.0);
    sum += pow(condition, (double)i / (n - 1)) * y * y;
  }
  return sum;
}

static double quadratic_c1e4(const double* x, int32_t n, int32_t m) {
  (void)m;
  return reflected_quadratic(x, n, 1e4);
}

static double quadratic_c1e6(const double* x, int32_t n, int32_t m) {
  (void)m;
  return reflected_quadratic(x, n, 1e6);
}

/* x_i = -1: 2 sqrt(n) from the minimum, along no axis of the quadratic. */
static void start_minus_ones(double* x, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    x[i] = -1.0;
  }
}

enum { unknown_f_star = -1, f_star_is_n = -2, f_star_rank1 = -3 };

/* A problem of the set before it is sized: the paper's number (0 for the
 * others, which give their function and start), how m follows from n, and
 * the least value. */
typedef struct scalable {
  const char* name;
  int32_t number;
  mgh_function f;
  mgh_start_function start;
  int32_t m_times_n;  /* m = m_times_n n + m_plus */
  int32_t m_plus;
  double f_star;      /* >= 0, or one of the enum above */
  const char* note;
} scalable;

static const scalable scalables[] = {
    {"extended_rosenbrock", 21, NULL, NULL, 1, 0, 0.0, ""},
    {"extended_powell_singular", 22, NULL, NULL, 1, 0, 0.0, "n a multiple of 4: 48 for 50"},
    {"penalty1", 23, NULL, NULL, 1, 1, unknown_f_star, "m = n + 1"},
    {"variably_dimensioned", 25, NULL, NULL, 1, 2, 0.0, "m = n + 2"},
    {"trigonometric", 26, NULL, NULL, 1, 0, unknown_f_star, "local minima above 0"},
    {"brown_almost_linear", 27, NULL, NULL, 1, 0, 0.0, ""},
    {"discrete_boundary_value", 28, NULL, NULL, 1, 0, 0.0, ""},
    {"discrete_integral_equation", 29, NULL, NULL, 1, 0, 0.0, ""},
    {"broyden_tridiagonal", 30, NULL, NULL, 1, 0, 0.0, ""},
    {"broyden_banded", 31, NULL, NULL, 1, 0, 0.0, ""},
    {"linear_full_rank", 32, NULL, NULL, 2, 0, f_star_is_n, "m = 2n; f* = m - n"},
    {"linear_rank1", 33, NULL, NULL, 2, 0, f_star_rank1, "m = 2n"},
    {"arwhead", 0, arwhead, start_arwhead, 1, 0, 0.0, "CUTEst ARWHEAD"},
    {"rotated_quadratic_c1e4", 0, quadratic_c1e4, start_minus_ones, 1, 0, 0.0, "condition 1e4, axes reflected"},
    {"rotated_quadratic_c1e6", 0, quadratic_c1e6, start_minus_ones, 1, 0, 0.0, "condition 1e6, axes reflected"},
};

enum { scalable_count = sizeof scalables / sizeof scalables[0], size_count = 3 };
static const int32_t sizes[size_count] = {20, 50, 100};

static mgh_problem table[scalable_count * size_count];
static char names[scalable_count * size_count][64];
static int built = 0;

static const mgh_problem* paper_instance(int32_t number) {
  for (int32_t i = 0; i < mgh_problem_count(); ++i) {
    if (mgh_problem_at(i)->number == number) {
      return mgh_problem_at(i);
    }
  }
  return NULL;
}

static void build(void) {
  for (int32_t s = 0; s < scalable_count; ++s) {
    const scalable* p = &scalables[s];
    const mgh_problem* paper = p->number > 0 ? paper_instance(p->number) : NULL;
    for (int32_t k = 0; k < size_count; ++k) {
      const int32_t index = s * size_count + k;
      const int32_t n = p->number == 22 ? sizes[k] / 4 * 4 : sizes[k];
      const int32_t m = p->m_times_n * n + p->m_plus;
      mgh_problem* entry = &table[index];
      snprintf(names[index], sizeof names[index], "%s_n%d", p->name, (int)n);
      entry->name = names[index];
      entry->number = p->number;
      entry->n = n;
      entry->m = m;
      entry->f = paper != NULL ? paper->f : p->f;
      entry->start = paper != NULL ? paper->start : p->start;
      entry->start_scale = 1.0;
      entry->f_star_exact = 1;
      if (p->f_star == unknown_f_star) {
        entry->f_star = NAN;
        entry->f_star_exact = 0;
      } else if (p->f_star == f_star_is_n) {
        entry->f_star = (double)(m - n);
      } else if (p->f_star == f_star_rank1) {
        entry->f_star = (double)m * (m - 1) / (2.0 * (2 * m + 1));
      } else {
        entry->f_star = p->f_star;
      }
      entry->holdout = 0;
      entry->note = p->note;
    }
  }
  built = 1;
}

int32_t midsize_problem_count(void) { return scalable_count * size_count; }

const mgh_problem* midsize_problem_at(int32_t index) {
  if (!built) {
    build();
  }
  if (index < 0 || index >= midsize_problem_count()) {
    return NULL;
  }
  return &table[index];
}
