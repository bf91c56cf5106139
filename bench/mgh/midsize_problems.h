/* The mid-size set: scalable problems at n = 20, 50 and 100, for the data
 * profiles of bench/profiles.py --set midsize and for bench/model_trace.
 *
 * Most are the scalable Moré–Garbow–Hillstrom problems of mgh_problems.c at
 * larger n (the same functions and starts, taken from that table); besides
 * them CUTEst's ARWHEAD and two quadratics of chosen condition whose axes are
 * turned away from the coordinate axes. Entries have the layout of
 * mgh_problem; number is 0 for the problems that are not the paper's, and
 * f_star is NaN where no least value is published for that n (the least any
 * solver reaches then stands for it). */
#ifndef POWELL_BENCH_MIDSIZE_PROBLEMS_H
#define POWELL_BENCH_MIDSIZE_PROBLEMS_H

#include <stdint.h>

#include "mgh_problems.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t midsize_problem_count(void);
const mgh_problem* midsize_problem_at(int32_t index);

#ifdef __cplusplus
}
#endif

#endif
