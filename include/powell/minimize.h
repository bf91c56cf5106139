/* Minimisation from C, Fortran (bind(C)) and foreign-function interfaces
 * (Python's ctypes, Julia's ccall), exported by the shared library libpowell.
 *
 *   double f(const double* x, int32_t n, void* user) { ... }
 *   double x[2] = {0.0, 0.0};
 *   powell_result result;
 *   powell_minimize(f, NULL, x, 2, 1e-6, 100, 0.1, &result);
 *
 * The arithmetic is the powell tool's: the same inputs give the same
 * evaluations, in the same order, and the same digits. */
#ifndef POWELL_MINIMIZE_H
#define POWELL_MINIMIZE_H

#include <stdint.h>

#if defined(_WIN32) && defined(POWELL_BUILDING_LIBRARY)
#define POWELL_API __declspec(dllexport)
#elif defined(_WIN32) && !defined(POWELL_STATIC)
#define POWELL_API __declspec(dllimport)
#elif defined(__GNUC__)
#define POWELL_API __attribute__((visibility("default")))
#else
#define POWELL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The objective: the value at the n doubles x[0] ... x[n-1], which are
 * valid only during the call; user is passed through unchanged. */
typedef double (*powell_objective)(const double* x, int32_t n, void* user);

/* How a run ended; negative values are failures that ran nothing. */
typedef enum powell_status {
  POWELL_CONVERGED = 0,           /* basic: f changed by less than eps over an iteration;
                                     model: the trust radius came down to eps */
  POWELL_MAX_ITERATIONS = 1,      /* max_iter iterations ran without converging */
  POWELL_STOPPED_BY_CALLBACK = 2, /* reserved for the C++ API's iteration callback */
  POWELL_EVALUATION_LIMIT = 3,    /* the evaluation budget was used up */
  POWELL_TIME_LIMIT = 4,          /* the time budget was used up */
  POWELL_TARGET_REACHED = 5,      /* an evaluated value reached the target */
  POWELL_INTERRUPTED = 6,         /* the stop flag was set */
  POWELL_INVALID_ARGUMENT = -1,   /* a null pointer or n < 1 */
  POWELL_OUT_OF_MEMORY = -2,
  POWELL_OBJECTIVE_FAILED = -3    /* a C++ objective threw; x is unchanged */
} powell_status;

/* What a run returns besides the point. */
typedef struct powell_result {
  double f;             /* the objective at the returned x */
  int64_t evaluations;  /* every objective call of the run */
  int32_t iterations;   /* completed iterations */
  int32_t status;       /* a powell_status */
} powell_result;

/* The methods; see powell(1). */
typedef enum powell_method {
  POWELL_METHOD_BASIC = 0, /* direction set with golden-section line searches (the tool's default) */
  POWELL_METHOD_MODEL = 1  /* trust region on quadratic interpolation models: few evaluations */
} powell_method;

/* Every setting of a run; powell_options_init fills in the defaults. */
typedef struct powell_options {
  double eps;               /* basic: line width / tolerance; model: final trust radius; default 1e-6 */
  int32_t max_iter;         /* iteration limit (model: evaluations after the first 2n + 1); default 100 */
  double step;              /* basic: first step of every line search; model: first trust radius; default 0.1 */
  int32_t method;           /* a powell_method; default POWELL_METHOD_BASIC */
  int64_t max_evaluations;  /* evaluation budget, the final evaluation included; default INT64_MAX */
  double max_seconds;       /* wall-clock budget; default infinity (none) */
  double target;            /* stop once a value <= target is seen; default NaN (none) */
  const double* lower;      /* n lower bounds, or NULL for none; default NULL */
  const double* upper;      /* n upper bounds, or NULL for none; default NULL */
} powell_options;

/* Sets every field of *options to its default. */
POWELL_API void powell_options_init(powell_options* options);

/* powell_minimize with every setting: options may be NULL for the defaults.
 * Returns POWELL_INVALID_ARGUMENT as well for an unknown method, a lower
 * bound above its upper bound, or a start point outside the box. */
POWELL_API powell_status powell_minimize_with(powell_objective objective, void* user, double* x, int32_t n,
                                              const powell_options* options, powell_result* result);

/* Minimises objective from the n doubles at x, which are overwritten with
 * the final point (or the best point seen, for a run that ended early).
 * eps: line width and tolerance on the change of f per iteration (1e-6 is a
 * good start); max_iter: iteration limit; step: first step of every line
 * search (0.1 suits variables of order one). Fills *result and returns its
 * status; on a negative status x and *result's other fields are unchanged. */
POWELL_API powell_status powell_minimize(powell_objective objective, void* user, double* x, int32_t n, double eps,
                                         int32_t max_iter, double step, powell_result* result);

/* A short constant message for a status, e.g. "converged"; never NULL. */
POWELL_API const char* powell_status_message(int32_t status);

#ifdef __cplusplus
}
#endif

#endif
