/* The unconstrained test problems of Moré, Garbow and Hillstrom, "Testing
 * unconstrained optimization software", ACM TOMS 7(1), 1981, as a table.
 *
 * Every problem is a sum of squares f(x) = f_1(x)^2 + ... + f_m(x)^2 of the
 * paper's residuals f_i, written here from the paper's formulas. Each entry
 * is one instance: a problem, its dimension n (and m where the paper lets it
 * vary), a start point and the least value the literature gives.
 *
 * The instances of the "holdout" set are not looked at while the methods are
 * tuned: other dimensions of the scalable problems and starts at 10 x0, as
 * Moré and Wild do in their benchmark. */
#ifndef POWELL_BENCH_MGH_PROBLEMS_H
#define POWELL_BENCH_MGH_PROBLEMS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* f at the n doubles x; m is the number of residuals of the instance. */
typedef double (*mgh_function)(const double* x, int32_t n, int32_t m);

/* Writes the paper's start point for dimension n into x[0..n-1]. */
typedef void (*mgh_start_function)(double* x, int32_t n);

typedef struct mgh_problem {
  const char* name;          /* unique, e.g. "watson_n9" or "wood_10x0" */
  int32_t number;            /* the paper's problem number, 1 ... 35 */
  int32_t n;                 /* variables */
  int32_t m;                 /* residuals */
  mgh_function f;
  mgh_start_function start;  /* the paper's x0 ... */
  double start_scale;        /* ... times this factor: 1, or 10 for the 10 x0 starts */
  double f_star;             /* the least value the literature gives for this n and m */
  int32_t f_star_exact;      /* 1 when f_star is exact (0, or an integer or fraction), 0 when it
                                is printed to 6 significant digits */
  int32_t holdout;           /* 1 for the holdout set */
  const char* note;          /* what the literature says besides f_star, or "" */
} mgh_problem;

/* The number of instances in the table, and instance i (0-based), or NULL
 * outside 0 ... count-1. */
int32_t mgh_problem_count(void);
const mgh_problem* mgh_problem_at(int32_t index);

/* The start point of instance p (start times start_scale) into x[0..p->n-1]. */
void mgh_problem_start(const mgh_problem* p, double* x);

/* f of instance p at x (p->n doubles). */
double mgh_problem_value(const mgh_problem* p, const double* x);

#ifdef __cplusplus
}
#endif

#endif
