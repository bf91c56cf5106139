/* The floor for the tool's start-up: a C program that loads an objective
 * library, calls targetFunction once at the start point and prints the value.
 * Nothing of the minimiser, the C++ runtime or the argument checks.
 *
 *     startup_floor LIB x0 [x1 ...]
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

typedef double (*objective_fn)(const double*, int32_t);

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s LIB x0 [x1 ...]\n", argv[0]);
    return 1;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  objective_fn target;
  /* POSIX's way to take a function address from dlsym without a cast that
   * ISO C forbids. */
  *(void**)&target = dlsym(library, "targetFunction");
  if (target == NULL) {
    fprintf(stderr, "no targetFunction in %s\n", argv[1]);
    return 1;
  }
  const int32_t n = argc - 2;
  double* x = malloc((size_t)n * sizeof *x);
  if (x == NULL) return 1;
  for (int32_t i = 0; i < n; ++i) x[i] = strtod(argv[i + 2], NULL);
  printf("F = %g\n", target(x, n));
  free(x);
  dlclose(library);
  return 0;
}
