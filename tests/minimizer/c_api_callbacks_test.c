/* The C API's run controls as a C program sees them, through libpowell:
 * the stop flag (set from a callback, before the run and from a signal
 * handler), the iteration callback stopping a run, the evaluation callback,
 * and a program of 1.0 that knows only the struct's first fields.
 * Prints one line per failed check; exit status 1 if any failed. */
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <powell/minimize.h>

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

/* What the callbacks saw, and what they should do. */
typedef struct Watch {
  long calls;                 /* objective calls */
  long evaluations_seen;      /* evaluation callback calls */
  int numbering_ok;           /* every evaluation number was the count so far */
  int values_ok;              /* every value passed was the one the objective returned */
  double last_value;          /* the objective's last return */
  double best_value;          /* the lowest value returned */
  double best_x[2];
  int iterations_seen;
  int reports_ok;             /* iteration numbers 1, 2, ... with n = 2 and a point */
  int stop_at_iteration;      /* the iteration callback returns non-zero here; 0 never */
  long stop_at_evaluation;    /* the evaluation callback sets *flag here; 0 never */
  volatile int* flag;
} Watch;

static volatile sig_atomic_t interrupted = 0;

static void on_signal(int signal_number) {
  (void)signal_number;
  interrupted = 1;
}

static double tilted_bowl(const double* x, int32_t n, void* user) {
  Watch* watch = (Watch*)user;
  double u = x[0] - 1.0;
  double v = x[1] + 2.0;
  double f = u * u + 10.0 * (v * v) + x[0] * x[1];
  (void)n;
  ++watch->calls;
  watch->last_value = f;
  if (f < watch->best_value) {
    watch->best_value = f;
    memcpy(watch->best_x, x, sizeof watch->best_x);
  }
  return f;
}

/* Sends itself SIGINT at the 40th call, as Ctrl-C would arrive mid-run. */
static double signalled_bowl(const double* x, int32_t n, void* user) {
  Watch* watch = (Watch*)user;
  if (watch->calls + 1 == 40) {
    raise(SIGINT);
  }
  return tilted_bowl(x, n, user);
}

static int on_iteration(const powell_iteration* report, void* user) {
  Watch* watch = (Watch*)user;
  ++watch->iterations_seen;
  if (report->iteration != watch->iterations_seen || report->n != 2 || report->x == NULL ||
      report->evaluations != watch->calls) {
    watch->reports_ok = 0;
  }
  return report->iteration == watch->stop_at_iteration;
}

static void on_evaluation(const double* x, int32_t n, double f, int64_t evaluation, void* user) {
  Watch* watch = (Watch*)user;
  ++watch->evaluations_seen;
  if (evaluation != watch->evaluations_seen || evaluation != watch->calls || n != 2 || x == NULL) {
    watch->numbering_ok = 0;
  }
  if (!(f == watch->last_value)) {
    watch->values_ok = 0;
  }
  if (evaluation == watch->stop_at_evaluation) {
    *watch->flag = 1;
  }
}

static Watch new_watch(volatile int* flag) {
  Watch watch;
  memset(&watch, 0, sizeof watch);
  watch.numbering_ok = 1;
  watch.values_ok = 1;
  watch.reports_ok = 1;
  watch.best_value = INFINITY;
  watch.flag = flag;
  return watch;
}

static powell_options watched_options(Watch* watch, const volatile int* flag) {
  powell_options options;
  powell_options_init(&options);
  options.stop_request = flag;
  options.on_iteration = on_iteration;
  options.on_evaluation = on_evaluation;
  options.callback_user = watch;
  return options;
}

static void stop_flag_set_during_the_run(void) {
  volatile int flag = 0;
  Watch watch = new_watch(&flag);
  powell_options options = watched_options(&watch, &flag);
  double x[2] = {0.0, 0.0};
  powell_result result;
  watch.stop_at_evaluation = 50;
  check(powell_minimize_with(tilted_bowl, &watch, x, 2, &options, &result) == POWELL_INTERRUPTED,
        "stop flag: status POWELL_INTERRUPTED");
  check(result.status == POWELL_INTERRUPTED, "stop flag: result.status");
  check(result.evaluations == 50 && watch.calls == 50, "stop flag: no call after the flag was set");
  check(result.f == watch.best_value && x[0] == watch.best_x[0] && x[1] == watch.best_x[1],
        "stop flag: the best point seen is returned");
}

static void stop_flag_set_before_the_run(void) {
  volatile int flag = 1;
  Watch watch = new_watch(&flag);
  powell_options options = watched_options(&watch, &flag);
  double x[2] = {0.25, 0.5};
  powell_result result;
  check(powell_minimize_with(tilted_bowl, &watch, x, 2, &options, &result) == POWELL_INTERRUPTED,
        "early stop flag: status POWELL_INTERRUPTED");
  check(watch.calls == 0 && result.evaluations == 0, "early stop flag: no call at all");
  check(x[0] == 0.25 && x[1] == 0.5 && isnan(result.f), "early stop flag: the start, with no value");
}

static void stop_flag_set_by_a_signal_handler(void) {
  Watch watch = new_watch(NULL);
  powell_options options;
  double x[2] = {0.0, 0.0};
  powell_result result;
  void (*previous)(int) = signal(SIGINT, on_signal);
  powell_options_init(&options);
  options.stop_request = (const volatile int*)&interrupted;
  check(powell_minimize_with(signalled_bowl, &watch, x, 2, &options, &result) == POWELL_INTERRUPTED,
        "signal: status POWELL_INTERRUPTED");
  check(result.evaluations == 40 && watch.calls == 40, "signal: the run stops before the next call");
  check(result.f == watch.best_value, "signal: the best value seen is returned");
  signal(SIGINT, previous);
}

static void iteration_callback_stops_the_run(void) {
  Watch watch = new_watch(NULL);
  powell_options options = watched_options(&watch, NULL);
  double x[2] = {0.0, 0.0};
  powell_result result;
  watch.stop_at_iteration = 2;
  check(powell_minimize_with(tilted_bowl, &watch, x, 2, &options, &result) == POWELL_STOPPED_BY_CALLBACK,
        "iteration callback: status POWELL_STOPPED_BY_CALLBACK");
  check(result.iterations == 2 && watch.iterations_seen == 2, "iteration callback: two iterations");
  check(watch.reports_ok, "iteration callback: the reports number the iterations and carry the point");
  check(result.evaluations == watch.calls, "iteration callback: every call counted");
}

static void evaluation_callback_sees_every_call(void) {
  Watch watch = new_watch(NULL);
  powell_options options = watched_options(&watch, NULL);
  double x[2] = {0.0, 0.0};
  powell_result result;
  char shown[64];
  check(powell_minimize_with(tilted_bowl, &watch, x, 2, &options, &result) == POWELL_CONVERGED,
        "evaluation callback: the worked example converges");
  check(result.evaluations == 557 && watch.evaluations_seen == 557, "evaluation callback: 557 calls, all seen");
  check(watch.numbering_ok && watch.values_ok, "evaluation callback: numbers and values as the objective's");
  check(watch.iterations_seen == 3 && watch.reports_ok, "evaluation callback: the iterations reported beside it");
  snprintf(shown, sizeof shown, "%g %g %g", x[0], x[1], result.f);
  check(strcmp(shown, "2.05128 -2.10256 -3.10256") == 0, "callbacks change nothing of the result");
}

/* The struct as the 1.0 header declared it: the fields up to upper. */
typedef struct options_1_0 {
  double eps;
  int32_t max_iter;
  double step;
  int32_t method;
  int64_t max_evaluations;
  double max_seconds;
  double target;
  const double* lower;
  const double* upper;
} options_1_0;

static void programs_of_1_0_keep_working(void) {
  struct {
    options_1_0 options;
    unsigned char guard[64];
  } block;
  unsigned char untouched[64];
  Watch watch = new_watch(NULL);
  double x[2] = {0.0, 0.0};
  powell_result result;
  memset(block.guard, 0xA5, sizeof block.guard);
  memcpy(untouched, block.guard, sizeof untouched);
  (powell_options_init)((powell_options*)&block.options);
  check(memcmp(block.guard, untouched, sizeof untouched) == 0, "1.0 init: nothing written past upper");
  check(block.options.eps == 1e-6 && block.options.max_iter == 100 && block.options.upper == NULL,
        "1.0 init: the defaults");
  block.options.max_evaluations = 100;
  check((powell_minimize_with)(tilted_bowl, &watch, x, 2, (const powell_options*)&block.options, &result) ==
            POWELL_EVALUATION_LIMIT,
        "1.0 minimize_with: its settings are read");
  check(result.evaluations == 100, "1.0 minimize_with: 100 evaluations");
}

static void a_struct_without_size_is_refused(void) {
  Watch watch = new_watch(NULL);
  powell_options options;
  double x[2] = {0.0, 0.0};
  powell_result result;
  powell_options_init(&options);
  options.size = 8;
  check(powell_minimize_with(tilted_bowl, &watch, x, 2, &options, &result) == POWELL_INVALID_ARGUMENT,
        "a size below 1.1's: POWELL_INVALID_ARGUMENT");
  check(watch.calls == 0, "a size below 1.1's: no call");
}

int main(void) {
  stop_flag_set_during_the_run();
  stop_flag_set_before_the_run();
  stop_flag_set_by_a_signal_handler();
  iteration_callback_stops_the_run();
  evaluation_callback_sees_every_call();
  programs_of_1_0_keep_working();
  a_struct_without_size_is_refused();
  if (failures == 0) {
    printf("all C API checks passed\n");
  }
  return failures == 0 ? 0 : 1;
}
