/* An objective library that forwards every call to the targetFunction of the
 * library named by POWELL_FORWARD_TO and counts the calls. When it is
 * unloaded it writes "calls N" and "last F" (the value of the last call, in
 * full precision) to the file named by POWELL_CALLS_FILE, so the evaluations
 * of any tool that loads it can be counted from outside. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <powell/objective.h>

typedef double (*Objective)(const double* x, int32_t n);

static Objective forwardTo = NULL;
static long calls = 0;
static double lastValue = 0.0;

__attribute__((constructor)) static void onLoad(void) {
  const char* path = getenv("POWELL_FORWARD_TO");
  void* library = path == NULL ? NULL : dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "counting_forwarder: cannot load POWELL_FORWARD_TO (%s)\n", path == NULL ? "unset" : dlerror());
    abort();
  }
  /* POSIX's way to take a function address from dlsym without a cast that
   * ISO C forbids. */
  *(void**)&forwardTo = dlsym(library, "targetFunction");
  if (forwardTo == NULL) {
    fprintf(stderr, "counting_forwarder: no targetFunction in %s\n", path);
    abort();
  }
}

double targetFunction(const double* x, int32_t n) {
  ++calls;
  lastValue = forwardTo(x, n);
  return lastValue;
}

__attribute__((destructor)) static void onUnload(void) {
  const char* path = getenv("POWELL_CALLS_FILE");
  FILE* file = path == NULL ? NULL : fopen(path, "w");
  if (file != NULL) {
    fprintf(file, "calls %ld\nlast %.17g\n", calls, lastValue);
    fclose(file);
  }
}
