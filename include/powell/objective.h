/* The interface an objective library offers to the powell tool.
 *
 * Build your objective as a shared library (a .so on Linux, a .dll on
 * Windows) that defines targetFunction with exactly this declaration.
 * Including this header gives it C linkage and exports it under the
 * undecorated name the tool looks up. */
#ifndef POWELL_OBJECTIVE_H
#define POWELL_OBJECTIVE_H

#include <stdint.h>

#if defined(_WIN32)
#define POWELL_OBJECTIVE_EXPORT __declspec(dllexport)
#else
#define POWELL_OBJECTIVE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the value of the function to be minimised at the point x.
 *
 * x points to n contiguous doubles, x[0] ... x[n-1]; they are read-only and
 * valid only during the call. n is the number of start coordinates given on
 * the command line, the same on every call. The tool calls this function
 * from one thread, many times per run, and trusts it not to crash. */
POWELL_OBJECTIVE_EXPORT double targetFunction(const double* x, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
