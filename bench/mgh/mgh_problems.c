/* The Moré–Garbow–Hillstrom problems, written from the formulas of the paper
 * (ACM TOMS 7(1), 1981, pp. 17-41). Indices in the comments are the paper's,
 * from 1; the code counts from 0. Each function returns the sum of squares of
 * the residuals f_i. See mgh_problems.h. */
#include "mgh_problems.h"

#include <math.h>
#include <stddef.h>

static const double pi = 3.14159265358979323846;

static double sq(double v) { return v * v; }

/* ------------------------------------------------------------ 1 ... 19: fixed n */

/* 1. Rosenbrock: f1 = 10(x2 - x1^2), f2 = 1 - x1. */
static double rosenbrock(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  return sq(10.0 * (x[1] - x[0] * x[0])) + sq(1.0 - x[0]);
}

/* 2. Freudenstein and Roth. */
static double freudenstein_roth(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  const double f1 = -13.0 + x[0] + ((5.0 - x[1]) * x[1] - 2.0) * x[1];
  const double f2 = -29.0 + x[0] + ((x[1] + 1.0) * x[1] - 14.0) * x[1];
  return sq(f1) + sq(f2);
}

/* 3. Powell badly scaled. */
static double powell_badly_scaled(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  const double f1 = 1e4 * x[0] * x[1] - 1.0;
  const double f2 = exp(-x[0]) + exp(-x[1]) - 1.0001;
  return sq(f1) + sq(f2);
}

/* 4. Brown badly scaled (m = 3). */
static double brown_badly_scaled(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  return sq(x[0] - 1e6) + sq(x[1] - 2e-6) + sq(x[0] * x[1] - 2.0);
}

/* 5. Beale: f_i = y_i - x1 (1 - x2^i), i = 1, 2, 3. */
static double beale(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  static const double y[3] = {1.5, 2.25, 2.625};
  double sum = 0.0;
  double power = 1.0;
  for (int i = 0; i < 3; ++i) {
    power *= x[1];
    sum += sq(y[i] - x[0] * (1.0 - power));
  }
  return sum;
}

/* 6. Jennrich and Sampson: f_i = 2 + 2i - (exp(i x1) + exp(i x2)). */
static double jennrich_sampson(const double* x, int32_t n, int32_t m) {
  (void)n;
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    sum += sq(2.0 + 2.0 * i - (exp(i * x[0]) + exp(i * x[1])));
  }
  return sum;
}

/* The angle of the helical valley, in turns. The paper defines it for
 * x1 > 0 and x1 < 0; at x1 = 0 this takes the limit from x1 > 0. */
static double helical_theta(double a, double b) {
  if (a > 0.0) {
    return atan(b / a) / (2.0 * pi);
  }
  if (a < 0.0) {
    return atan(b / a) / (2.0 * pi) + 0.5;
  }
  return b >= 0.0 ? 0.25 : -0.25;
}

/* 7. Helical valley. */
static double helical_valley(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  const double f1 = 10.0 * (x[2] - 10.0 * helical_theta(x[0], x[1]));
  const double f2 = 10.0 * (sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
  return sq(f1) + sq(f2) + sq(x[2]);
}

/* 8. Bard: f_i = y_i - (x1 + u_i / (v_i x2 + w_i x3)), u_i = i, v_i = 16 - i,
 * w_i = min(u_i, v_i). */
static double bard(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  static const double y[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                               0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
  double sum = 0.0;
  for (int i = 1; i <= 15; ++i) {
    const double u = i;
    const double v = 16 - i;
    const double w = u < v ? u : v;
    sum += sq(y[i - 1] - (x[0] + u / (v * x[1] + w * x[2])));
  }
  return sum;
}

/* 9. Gaussian: f_i = x1 exp(-x2 (t_i - x3)^2 / 2) - y_i, t_i = (8 - i) / 2. */
static double gaussian(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  static const double y[15] = {0.0009, 0.0044, 0.0175, 0.0540, 0.1295, 0.2420, 0.3521, 0.3989,
                               0.3521, 0.2420, 0.1295, 0.0540, 0.0175, 0.0044, 0.0009};
  double sum = 0.0;
  for (int i = 1; i <= 15; ++i) {
    const double t = (8 - i) / 2.0;
    sum += sq(x[0] * exp(-x[1] * sq(t - x[2]) / 2.0) - y[i - 1]);
  }
  return sum;
}

/* 10. Meyer: f_i = x1 exp(x2 / (t_i + x3)) - y_i, t_i = 45 + 5i. */
static double meyer(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  static const double y[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                               8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
  double sum = 0.0;
  for (int i = 1; i <= 16; ++i) {
    const double t = 45.0 + 5.0 * i;
    sum += sq(x[0] * exp(x[1] / (t + x[2])) - y[i - 1]);
  }
  return sum;
}

/* 11. Gulf research and development: f_i = exp(-|y_i - x2|^x3 / x1) - t_i,
 * t_i = i / 100, y_i = 25 + (-50 ln t_i)^(2/3). */
static double gulf(const double* x, int32_t n, int32_t m) {
  (void)n;
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    const double t = i / 100.0;
    const double y = 25.0 + pow(-50.0 * log(t), 2.0 / 3.0);
    sum += sq(exp(-pow(fabs(y - x[1]), x[2]) / x[0]) - t);
  }
  return sum;
}

/* 12. Box three-dimensional: f_i = exp(-t_i x1) - exp(-t_i x2)
 * - x3 (exp(-t_i) - exp(-10 t_i)), t_i = 0.1 i. */
static double box_3d(const double* x, int32_t n, int32_t m) {
  (void)n;
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    const double t = 0.1 * i;
    sum += sq(exp(-t * x[0]) - exp(-t * x[1]) - x[2] * (exp(-t) - exp(-10.0 * t)));
  }
  return sum;
}

/* 13. Powell singular. */
static double powell_singular(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  return sq(x[0] + 10.0 * x[1]) + 5.0 * sq(x[2] - x[3]) + sq(sq(x[1] - 2.0 * x[2])) +
         10.0 * sq(sq(x[0] - x[3]));
}

/* 14. Wood. */
static double wood(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  return sq(10.0 * (x[1] - x[0] * x[0])) + sq(1.0 - x[0]) + 90.0 * sq(x[3] - x[2] * x[2]) + sq(1.0 - x[2]) +
         10.0 * sq(x[1] + x[3] - 2.0) + 0.1 * sq(x[1] - x[3]);
}

/* 15. Kowalik and Osborne: f_i = y_i - x1 (u_i^2 + u_i x2) / (u_i^2 + u_i x3 + x4). */
static double kowalik_osborne(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  static const double y[11] = {0.1957, 0.1947, 0.1735, 0.1600, 0.0844, 0.0627,
                               0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
  static const double u[11] = {4.0, 2.0, 1.0, 0.5, 0.25, 0.167, 0.125, 0.1, 0.0833, 0.0714, 0.0625};
  double sum = 0.0;
  for (int i = 0; i < 11; ++i) {
    sum += sq(y[i] - x[0] * (u[i] * u[i] + u[i] * x[1]) / (u[i] * u[i] + u[i] * x[2] + x[3]));
  }
  return sum;
}

/* 16. Brown and Dennis: f_i = (x1 + t_i x2 - exp(t_i))^2 + (x3 + x4 sin t_i - cos t_i)^2,
 * t_i = i / 5. */
static double brown_dennis(const double* x, int32_t n, int32_t m) {
  (void)n;
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    const double t = i / 5.0;
    sum += sq(sq(x[0] + t * x[1] - exp(t)) + sq(x[2] + x[3] * sin(t) - cos(t)));
  }
  return sum;
}

/* 17. Osborne 1: f_i = y_i - (x1 + x2 exp(-t_i x4) + x3 exp(-t_i x5)), t_i = 10 (i - 1). */
static double osborne1(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  static const double y[33] = {0.844, 0.908, 0.932, 0.936, 0.925, 0.908, 0.881, 0.850, 0.818, 0.784, 0.751,
                               0.718, 0.685, 0.658, 0.628, 0.603, 0.580, 0.558, 0.538, 0.522, 0.506, 0.490,
                               0.478, 0.467, 0.457, 0.448, 0.438, 0.431, 0.424, 0.420, 0.414, 0.411, 0.406};
  double sum = 0.0;
  for (int i = 0; i < 33; ++i) {
    const double t = 10.0 * i;
    sum += sq(y[i] - (x[0] + x[1] * exp(-t * x[3]) + x[2] * exp(-t * x[4])));
  }
  return sum;
}

/* 18. Biggs EXP6: f_i = x3 exp(-t_i x1) - x4 exp(-t_i x2) + x6 exp(-t_i x5) - y_i,
 * t_i = 0.1 i, y_i = exp(-t_i) - 5 exp(-10 t_i) + 3 exp(-4 t_i). */
static double biggs_exp6(const double* x, int32_t n, int32_t m) {
  (void)n;
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    const double t = 0.1 * i;
    const double y = exp(-t) - 5.0 * exp(-10.0 * t) + 3.0 * exp(-4.0 * t);
    sum += sq(x[2] * exp(-t * x[0]) - x[3] * exp(-t * x[1]) + x[5] * exp(-t * x[4]) - y);
  }
  return sum;
}

/* 19. Osborne 2: f_i = y_i - (x1 exp(-t_i x5) + x2 exp(-(t_i - x9)^2 x6)
 * + x3 exp(-(t_i - x10)^2 x7) + x4 exp(-(t_i - x11)^2 x8)), t_i = (i - 1) / 10. */
static double osborne2(const double* x, int32_t n, int32_t m) {
  (void)n, (void)m;
  static const double y[65] = {
      1.366, 1.191, 1.112, 1.013, 0.991, 0.885, 0.831, 0.847, 0.786, 0.725, 0.746, 0.679, 0.608,
      0.655, 0.616, 0.606, 0.602, 0.626, 0.651, 0.724, 0.649, 0.649, 0.694, 0.644, 0.624, 0.661,
      0.612, 0.558, 0.533, 0.495, 0.500, 0.423, 0.395, 0.375, 0.372, 0.391, 0.396, 0.405, 0.428,
      0.429, 0.523, 0.562, 0.607, 0.653, 0.672, 0.708, 0.633, 0.668, 0.645, 0.632, 0.591, 0.559,
      0.597, 0.625, 0.739, 0.710, 0.729, 0.720, 0.636, 0.581, 0.428, 0.292, 0.162, 0.098, 0.054};
  double sum = 0.0;
  for (int i = 0; i < 65; ++i) {
    const double t = i / 10.0;
    const double model = x[0] * exp(-t * x[4]) + x[1] * exp(-sq(t - x[8]) * x[5]) +
                         x[2] * exp(-sq(t - x[9]) * x[6]) + x[3] * exp(-sq(t - x[10]) * x[7]);
    sum += sq(y[i] - model);
  }
  return sum;
}

/* ------------------------------------------------------------ 20 ... 35: any n */

/* 20. Watson (m = 31): for t_i = i / 29, i = 1 ... 29,
 * f_i = sum_{j=2}^n (j-1) x_j t_i^(j-2) - (sum_{j=1}^n x_j t_i^(j-1))^2 - 1;
 * f_30 = x1, f_31 = x2 - x1^2 - 1. */
static double watson(const double* x, int32_t n, int32_t m) {
  (void)m;
  double sum = 0.0;
  for (int i = 1; i <= 29; ++i) {
    const double t = i / 29.0;
    double derivative = 0.0;
    double power = 1.0; /* t^(j-2) for j = 2 ... */
    for (int32_t j = 2; j <= n; ++j) {
      derivative += (j - 1) * x[j - 1] * power;
      power *= t;
    }
    double value = 0.0;
    power = 1.0; /* t^(j-1) for j = 1 ... */
    for (int32_t j = 1; j <= n; ++j) {
      value += x[j - 1] * power;
      power *= t;
    }
    sum += sq(derivative - value * value - 1.0);
  }
  return sum + sq(x[0]) + sq(x[1] - x[0] * x[0] - 1.0);
}

/* 21. Extended Rosenbrock (n even). */
static double extended_rosenbrock(const double* x, int32_t n, int32_t m) {
  (void)m;
  double sum = 0.0;
  for (int32_t i = 0; i + 1 < n; i += 2) {
    sum += sq(10.0 * (x[i + 1] - x[i] * x[i])) + sq(1.0 - x[i]);
  }
  return sum;
}

/* 22. Extended Powell singular (n a multiple of 4). */
static double extended_powell_singular(const double* x, int32_t n, int32_t m) {
  double sum = 0.0;
  for (int32_t i = 0; i + 3 < n; i += 4) {
    sum += powell_singular(x + i, 4, m);
  }
  return sum;
}

/* 23. Penalty I (m = n + 1): f_i = sqrt(a) (x_i - 1), f_{n+1} = sum x_j^2 - 1/4, a = 1e-5. */
static double penalty1(const double* x, int32_t n, int32_t m) {
  (void)m;
  const double a = 1e-5;
  double sum = 0.0;
  double squares = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    sum += a * sq(x[j] - 1.0);
    squares += x[j] * x[j];
  }
  return sum + sq(squares - 0.25);
}

/* 24. Penalty II (m = 2n), a = 1e-5, y_i = exp(i/10) + exp((i-1)/10):
 * f_1 = x1 - 0.2; f_i = sqrt(a) (exp(x_i/10) + exp(x_{i-1}/10) - y_i), 2 <= i <= n;
 * f_i = sqrt(a) (exp(x_{i-n+1}/10) - exp(-1/10)), n < i < 2n;
 * f_2n = sum_j (n - j + 1) x_j^2 - 1. */
static double penalty2(const double* x, int32_t n, int32_t m) {
  (void)m;
  const double a = 1e-5;
  double sum = sq(x[0] - 0.2);
  for (int32_t i = 2; i <= n; ++i) {
    const double y = exp(i / 10.0) + exp((i - 1) / 10.0);
    sum += a * sq(exp(x[i - 1] / 10.0) + exp(x[i - 2] / 10.0) - y);
  }
  for (int32_t i = n + 1; i < 2 * n; ++i) {
    sum += a * sq(exp(x[i - n] / 10.0) - exp(-0.1));
  }
  double weighted = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    weighted += (n - j + 1) * x[j - 1] * x[j - 1];
  }
  return sum + sq(weighted - 1.0);
}

/* 25. Variably dimensioned (m = n + 2): f_i = x_i - 1; f_{n+1} = sum j (x_j - 1);
 * f_{n+2} = (sum j (x_j - 1))^2. */
static double variably_dimensioned(const double* x, int32_t n, int32_t m) {
  (void)m;
  double sum = 0.0;
  double weighted = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    sum += sq(x[j - 1] - 1.0);
    weighted += j * (x[j - 1] - 1.0);
  }
  return sum + sq(weighted) + sq(weighted * weighted);
}

/* 26. Trigonometric (m = n): f_i = n - sum_j cos x_j + i (1 - cos x_i) - sin x_i. */
static double trigonometric(const double* x, int32_t n, int32_t m) {
  (void)m;
  double cosines = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    cosines += cos(x[j]);
  }
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    sum += sq(n - cosines + i * (1.0 - cos(x[i - 1])) - sin(x[i - 1]));
  }
  return sum;
}

/* 27. Brown almost-linear (m = n): f_i = x_i + sum_j x_j - (n + 1), i < n;
 * f_n = prod_j x_j - 1. */
static double brown_almost_linear(const double* x, int32_t n, int32_t m) {
  (void)m;
  double total = 0.0;
  double product = 1.0;
  for (int32_t j = 0; j < n; ++j) {
    total += x[j];
    product *= x[j];
  }
  double sum = 0.0;
  for (int32_t i = 0; i + 1 < n; ++i) {
    sum += sq(x[i] + total - (n + 1));
  }
  return sum + sq(product - 1.0);
}

/* 28. Discrete boundary value (m = n), h = 1/(n+1), t_i = i h, x_0 = x_{n+1} = 0:
 * f_i = 2 x_i - x_{i-1} - x_{i+1} + h^2 (x_i + t_i + 1)^3 / 2. */
static double discrete_boundary_value(const double* x, int32_t n, int32_t m) {
  (void)m;
  const double h = 1.0 / (n + 1);
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const double t = i * h;
    const double before = i > 1 ? x[i - 2] : 0.0;
    const double after = i < n ? x[i] : 0.0;
    const double c = x[i - 1] + t + 1.0;
    sum += sq(2.0 * x[i - 1] - before - after + h * h * c * c * c / 2.0);
  }
  return sum;
}

/* 29. Discrete integral equation (m = n), h and t_j as in 28:
 * f_i = x_i + h [(1 - t_i) sum_{j<=i} t_j (x_j + t_j + 1)^3
 *              + t_i sum_{j>i} (1 - t_j) (x_j + t_j + 1)^3] / 2. */
static double discrete_integral_equation(const double* x, int32_t n, int32_t m) {
  (void)m;
  const double h = 1.0 / (n + 1);
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const double ti = i * h;
    double lower = 0.0;
    double upper = 0.0;
    for (int32_t j = 1; j <= n; ++j) {
      const double tj = j * h;
      const double c = x[j - 1] + tj + 1.0;
      if (j <= i) {
        lower += tj * c * c * c;
      } else {
        upper += (1.0 - tj) * c * c * c;
      }
    }
    sum += sq(x[i - 1] + h * ((1.0 - ti) * lower + ti * upper) / 2.0);
  }
  return sum;
}

/* 30. Broyden tridiagonal (m = n), x_0 = x_{n+1} = 0:
 * f_i = (3 - 2 x_i) x_i - x_{i-1} - 2 x_{i+1} + 1. */
static double broyden_tridiagonal(const double* x, int32_t n, int32_t m) {
  (void)m;
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const double before = i > 1 ? x[i - 2] : 0.0;
    const double after = i < n ? x[i] : 0.0;
    sum += sq((3.0 - 2.0 * x[i - 1]) * x[i - 1] - before - 2.0 * after + 1.0);
  }
  return sum;
}

/* 31. Broyden banded (m = n), m_l = 5, m_u = 1:
 * f_i = x_i (2 + 5 x_i^2) + 1 - sum_{j in J_i} x_j (1 + x_j),
 * J_i = { j != i : max(1, i - m_l) <= j <= min(n, i + m_u) }. */
static double broyden_banded(const double* x, int32_t n, int32_t m) {
  (void)m;
  double sum = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t first = i - 5 > 1 ? i - 5 : 1;
    const int32_t last = i + 1 < n ? i + 1 : n;
    double band = 0.0;
    for (int32_t j = first; j <= last; ++j) {
      if (j != i) {
        band += x[j - 1] * (1.0 + x[j - 1]);
      }
    }
    const double xi = x[i - 1];
    sum += sq(xi * (2.0 + 5.0 * xi * xi) + 1.0 - band);
  }
  return sum;
}

/* 32. Linear function, full rank (m >= n): f_i = x_i - (2/m) sum_j x_j - 1, i <= n;
 * f_i = -(2/m) sum_j x_j - 1, i > n. */
static double linear_full_rank(const double* x, int32_t n, int32_t m) {
  double total = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    total += x[j];
  }
  const double shift = 2.0 * total / m + 1.0;
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sum += sq(x[i] - shift);
  }
  return sum + (m - n) * sq(shift);
}

/* 33. Linear function, rank 1 (m >= n): f_i = i (sum_j j x_j) - 1. */
static double linear_rank1(const double* x, int32_t n, int32_t m) {
  double weighted = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    weighted += j * x[j - 1];
  }
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    sum += sq(i * weighted - 1.0);
  }
  return sum;
}

/* 34. Linear function, rank 1 with zero columns and rows (m >= n):
 * f_1 = f_m = -1; f_i = (i - 1) (sum_{j=2}^{n-1} j x_j) - 1, 2 <= i <= m - 1. */
static double linear_rank1_zero(const double* x, int32_t n, int32_t m) {
  double weighted = 0.0;
  for (int32_t j = 2; j <= n - 1; ++j) {
    weighted += j * x[j - 1];
  }
  double sum = 2.0;
  for (int32_t i = 2; i <= m - 1; ++i) {
    sum += sq((i - 1) * weighted - 1.0);
  }
  return sum;
}

/* 35. Chebyquad (m >= n): f_i = (1/n) sum_j T_i(x_j) - integral_0^1 T_i, with T_i the
 * Chebyshev polynomial shifted to [0, 1]; the integral is 0 for odd i and
 * -1/(i^2 - 1) for even i. */
static double chebyquad(const double* x, int32_t n, int32_t m) {
  double sum = 0.0;
  for (int32_t i = 1; i <= m; ++i) {
    double mean = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      const double y = 2.0 * x[j] - 1.0;
      double previous = 1.0; /* T_0 */
      double current = y;    /* T_1 */
      for (int32_t k = 1; k < i; ++k) {
        const double next = 2.0 * y * current - previous;
        previous = current;
        current = next;
      }
      mean += current;
    }
    mean /= n;
    const double integral = i % 2 == 1 ? 0.0 : -1.0 / ((double)i * i - 1.0);
    sum += sq(mean - integral);
  }
  return sum;
}

/* ------------------------------------------------------------ start points */

/* Each start is either one of the paper's fixed points, repeated as a
 * pattern over the n coordinates, or a formula in j and n. */
#define START_PATTERN(name, ...)                                   \
  static void name(double* x, int32_t n) {                         \
    static const double pattern[] = {__VA_ARGS__};                 \
    const int32_t length = sizeof pattern / sizeof pattern[0];     \
    for (int32_t j = 0; j < n; ++j) {                              \
      x[j] = pattern[j % length];                                  \
    }                                                              \
  }

START_PATTERN(start_rosenbrock, -1.2, 1.0)
START_PATTERN(start_freudenstein_roth, 0.5, -2.0)
START_PATTERN(start_powell_badly_scaled, 0.0, 1.0)
START_PATTERN(start_ones, 1.0)
START_PATTERN(start_jennrich_sampson, 0.3, 0.4)
START_PATTERN(start_helical_valley, -1.0, 0.0, 0.0)
START_PATTERN(start_gaussian, 0.4, 1.0, 0.0)
START_PATTERN(start_meyer, 0.02, 4000.0, 250.0)
START_PATTERN(start_gulf, 5.0, 2.5, 0.15)
START_PATTERN(start_box_3d, 0.0, 10.0, 20.0)
START_PATTERN(start_powell_singular, 3.0, -1.0, 0.0, 1.0)
START_PATTERN(start_wood, -3.0, -1.0, -3.0, -1.0)
START_PATTERN(start_kowalik_osborne, 0.25, 0.39, 0.415, 0.39)
START_PATTERN(start_brown_dennis, 25.0, 5.0, -5.0, -1.0)
START_PATTERN(start_osborne1, 0.5, 1.5, -1.0, 0.01, 0.02)
START_PATTERN(start_biggs_exp6, 1.0, 2.0, 1.0, 1.0, 1.0, 1.0)
START_PATTERN(start_osborne2, 1.3, 0.65, 0.65, 0.7, 0.6, 3.0, 5.0, 7.0, 2.0, 4.5, 5.5)
START_PATTERN(start_zeros, 0.0)
START_PATTERN(start_halves, 0.5)
START_PATTERN(start_minus_ones, -1.0)

/* x_j = j */
static void start_penalty1(double* x, int32_t n) {
  for (int32_t j = 1; j <= n; ++j) {
    x[j - 1] = j;
  }
}

/* x_j = 1 - j/n */
static void start_variably_dimensioned(double* x, int32_t n) {
  for (int32_t j = 1; j <= n; ++j) {
    x[j - 1] = 1.0 - (double)j / n;
  }
}

/* x_j = 1/n */
static void start_trigonometric(double* x, int32_t n) {
  for (int32_t j = 0; j < n; ++j) {
    x[j] = 1.0 / n;
  }
}

/* x_j = t_j (t_j - 1), t_j = j/(n+1) */
static void start_discrete(double* x, int32_t n) {
  for (int32_t j = 1; j <= n; ++j) {
    const double t = (double)j / (n + 1);
    x[j - 1] = t * (t - 1.0);
  }
}

/* x_j = j/(n+1) */
static void start_chebyquad(double* x, int32_t n) {
  for (int32_t j = 1; j <= n; ++j) {
    x[j - 1] = (double)j / (n + 1);
  }
}

/* ------------------------------------------------------------ the table */

/* f* of the rank-1 linear problems, from the paper's closed forms. */
#define RANK1_F_STAR(m) ((double)(m) * ((m) - 1) / (2.0 * (2 * (m) + 1)))
#define RANK1_ZERO_F_STAR(m) (((double)(m) * (m) + 3.0 * (m) - 6.0) / (2.0 * (2 * (m) - 3)))

#define EXACT 1
#define PRINTED 0
#define MAIN 0
#define HOLDOUT 1

static const mgh_problem problems[] = {
    /* name, number, n, m, f, start, scale, f*, exact, set, note */
    {"rosenbrock", 1, 2, 2, rosenbrock, start_rosenbrock, 1.0, 0.0, EXACT, MAIN, ""},
    {"freudenstein_roth", 2, 2, 2, freudenstein_roth, start_freudenstein_roth, 1.0, 0.0, EXACT, MAIN,
     "local minimum 48.9842 at (11.41..., -0.8968...)"},
    {"powell_badly_scaled", 3, 2, 2, powell_badly_scaled, start_powell_badly_scaled, 1.0, 0.0, EXACT, MAIN, ""},
    {"brown_badly_scaled", 4, 2, 3, brown_badly_scaled, start_ones, 1.0, 0.0, EXACT, MAIN, ""},
    {"beale", 5, 2, 3, beale, start_ones, 1.0, 0.0, EXACT, MAIN, ""},
    {"jennrich_sampson", 6, 2, 10, jennrich_sampson, start_jennrich_sampson, 1.0, 124.362, PRINTED, MAIN,
     "m = 10"},
    {"helical_valley", 7, 3, 3, helical_valley, start_helical_valley, 1.0, 0.0, EXACT, MAIN, ""},
    {"bard", 8, 3, 15, bard, start_ones, 1.0, 8.21487e-3, PRINTED, MAIN,
     "also 17.4286 as x2, x3 go to -infinity"},
    {"gaussian", 9, 3, 15, gaussian, start_gaussian, 1.0, 1.12793e-8, PRINTED, MAIN, ""},
    {"meyer", 10, 3, 16, meyer, start_meyer, 1.0, 87.9458, PRINTED, MAIN, ""},
    {"gulf", 11, 3, 99, gulf, start_gulf, 1.0, 0.0, EXACT, MAIN, "m = 99"},
    {"box_3d", 12, 3, 10, box_3d, start_box_3d, 1.0, 0.0, EXACT, MAIN, "m = 10"},
    {"powell_singular", 13, 4, 4, powell_singular, start_powell_singular, 1.0, 0.0, EXACT, MAIN, ""},
    {"wood", 14, 4, 6, wood, start_wood, 1.0, 0.0, EXACT, MAIN, ""},
    {"kowalik_osborne", 15, 4, 11, kowalik_osborne, start_kowalik_osborne, 1.0, 3.07505e-4, PRINTED, MAIN,
     "also 1.02734e-3 as x2, x3, x4 go to infinity"},
    {"brown_dennis", 16, 4, 20, brown_dennis, start_brown_dennis, 1.0, 85822.2, PRINTED, MAIN, "m = 20"},
    {"osborne1", 17, 5, 33, osborne1, start_osborne1, 1.0, 5.46489e-5, PRINTED, MAIN, ""},
    {"biggs_exp6", 18, 6, 13, biggs_exp6, start_biggs_exp6, 1.0, 0.0, EXACT, MAIN,
     "m = 13; local minima 5.65565e-3 and 0.306366"},
    {"osborne2", 19, 11, 65, osborne2, start_osborne2, 1.0, 4.01377e-2, PRINTED, MAIN, ""},
    {"watson_n6", 20, 6, 31, watson, start_zeros, 1.0, 2.28767e-3, PRINTED, MAIN, ""},
    {"watson_n9", 20, 9, 31, watson, start_zeros, 1.0, 1.39976e-6, PRINTED, MAIN, ""},
    {"extended_rosenbrock_n10", 21, 10, 10, extended_rosenbrock, start_rosenbrock, 1.0, 0.0, EXACT, MAIN, ""},
    {"extended_powell_singular_n12", 22, 12, 12, extended_powell_singular, start_powell_singular, 1.0, 0.0,
     EXACT, MAIN, ""},
    {"penalty1_n4", 23, 4, 5, penalty1, start_penalty1, 1.0, 2.24997e-5, PRINTED, MAIN, ""},
    {"penalty1_n10", 23, 10, 11, penalty1, start_penalty1, 1.0, 7.08765e-5, PRINTED, MAIN, ""},
    {"penalty2_n4", 24, 4, 8, penalty2, start_halves, 1.0, 9.37629e-6, PRINTED, MAIN, ""},
    {"variably_dimensioned_n10", 25, 10, 12, variably_dimensioned, start_variably_dimensioned, 1.0, 0.0, EXACT,
     MAIN, ""},
    {"trigonometric_n10", 26, 10, 10, trigonometric, start_trigonometric, 1.0, 0.0, EXACT, MAIN,
     "local minima above 0 exist; solvers from x0 often stop at 2.79506e-5"},
    {"brown_almost_linear_n10", 27, 10, 10, brown_almost_linear, start_halves, 1.0, 0.0, EXACT, MAIN,
     "also 1 at (0, ..., 0, n + 1)"},
    {"discrete_boundary_value_n10", 28, 10, 10, discrete_boundary_value, start_discrete, 1.0, 0.0, EXACT, MAIN,
     ""},
    {"discrete_integral_equation_n10", 29, 10, 10, discrete_integral_equation, start_discrete, 1.0, 0.0, EXACT,
     MAIN, ""},
    {"broyden_tridiagonal_n10", 30, 10, 10, broyden_tridiagonal, start_minus_ones, 1.0, 0.0, EXACT, MAIN, ""},
    {"broyden_banded_n10", 31, 10, 10, broyden_banded, start_minus_ones, 1.0, 0.0, EXACT, MAIN, ""},
    {"linear_full_rank_n9", 32, 9, 45, linear_full_rank, start_ones, 1.0, 36.0, EXACT, MAIN, "m = 45; f* = m - n"},
    {"linear_rank1_n7", 33, 7, 14, linear_rank1, start_ones, 1.0, RANK1_F_STAR(14), EXACT, MAIN,
     "m = 14; f* = m(m-1)/(2(2m+1))"},
    {"linear_rank1_zero_n7", 34, 7, 14, linear_rank1_zero, start_ones, 1.0, RANK1_ZERO_F_STAR(14), EXACT, MAIN,
     "m = 14; f* = (m^2+3m-6)/(2(2m-3))"},
    {"chebyquad_n8", 35, 8, 8, chebyquad, start_chebyquad, 1.0, 3.51687e-3, PRINTED, MAIN, ""},

    /* The holdout set: starts at 10 x0 ... */
    {"rosenbrock_10x0", 1, 2, 2, rosenbrock, start_rosenbrock, 10.0, 0.0, EXACT, HOLDOUT, ""},
    {"helical_valley_10x0", 7, 3, 3, helical_valley, start_helical_valley, 10.0, 0.0, EXACT, HOLDOUT, ""},
    {"powell_singular_10x0", 13, 4, 4, powell_singular, start_powell_singular, 10.0, 0.0, EXACT, HOLDOUT, ""},
    {"wood_10x0", 14, 4, 6, wood, start_wood, 10.0, 0.0, EXACT, HOLDOUT, ""},
    {"kowalik_osborne_10x0", 15, 4, 11, kowalik_osborne, start_kowalik_osborne, 10.0, 3.07505e-4, PRINTED,
     HOLDOUT, "also 1.02734e-3 as x2, x3, x4 go to infinity"},
    {"brown_dennis_10x0", 16, 4, 20, brown_dennis, start_brown_dennis, 10.0, 85822.2, PRINTED, HOLDOUT, "m = 20"},
    {"osborne1_10x0", 17, 5, 33, osborne1, start_osborne1, 10.0, 5.46489e-5, PRINTED, HOLDOUT, ""},
    {"penalty1_n4_10x0", 23, 4, 5, penalty1, start_penalty1, 10.0, 2.24997e-5, PRINTED, HOLDOUT, ""},
    /* ... and other dimensions of the scalable problems. */
    {"watson_n12", 20, 12, 31, watson, start_zeros, 1.0, 4.72238e-10, PRINTED, HOLDOUT, ""},
    {"extended_rosenbrock_n6", 21, 6, 6, extended_rosenbrock, start_rosenbrock, 1.0, 0.0, EXACT, HOLDOUT, ""},
    {"extended_powell_singular_n8", 22, 8, 8, extended_powell_singular, start_powell_singular, 1.0, 0.0, EXACT,
     HOLDOUT, ""},
    {"penalty2_n10", 24, 10, 20, penalty2, start_halves, 1.0, 2.93660e-4, PRINTED, HOLDOUT, ""},
    {"variably_dimensioned_n6", 25, 6, 8, variably_dimensioned, start_variably_dimensioned, 1.0, 0.0, EXACT,
     HOLDOUT, ""},
    {"trigonometric_n5", 26, 5, 5, trigonometric, start_trigonometric, 1.0, 0.0, EXACT, HOLDOUT, ""},
    {"brown_almost_linear_n5", 27, 5, 5, brown_almost_linear, start_halves, 1.0, 0.0, EXACT, HOLDOUT,
     "also 1 at (0, ..., 0, n + 1)"},
    {"discrete_boundary_value_n6", 28, 6, 6, discrete_boundary_value, start_discrete, 1.0, 0.0, EXACT, HOLDOUT,
     ""},
    {"broyden_tridiagonal_n6", 30, 6, 6, broyden_tridiagonal, start_minus_ones, 1.0, 0.0, EXACT, HOLDOUT, ""},
    {"broyden_banded_n6", 31, 6, 6, broyden_banded, start_minus_ones, 1.0, 0.0, EXACT, HOLDOUT, ""},
    {"chebyquad_n7", 35, 7, 7, chebyquad, start_chebyquad, 1.0, 0.0, EXACT, HOLDOUT, ""},
};

int32_t mgh_problem_count(void) { return (int32_t)(sizeof problems / sizeof problems[0]); }

const mgh_problem* mgh_problem_at(int32_t index) {
  if (index < 0 || index >= mgh_problem_count()) {
    return NULL;
  }
  return &problems[index];
}

void mgh_problem_start(const mgh_problem* p, double* x) {
  p->start(x, p->n);
  for (int32_t j = 0; j < p->n; ++j) {
    x[j] *= p->start_scale;
  }
}

double mgh_problem_value(const mgh_problem* p, const double* x) { return p->f(x, p->n, p->m); }
