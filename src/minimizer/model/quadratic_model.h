#pragma once

#include <cstddef>
#include <span>

#include "minimizer/model/dense_matrix.h"
#include "minimizer/point.h"

namespace powell {

// Q(c + d) = value + gradient·d + ½ dᵀ hessian d about a centre c that the
// owner keeps; the Hessian is stored in full, symmetric.
struct QuadraticModel {
  explicit QuadraticModel(std::size_t vars) : gradient(vars, 0.0), hessian(vars, vars) {}

  double value = 0.0;
  Point gradient;
  Matrix hessian;

  // out = hessian d.
  void hessianTimes(std::span<const double> d, std::span<double> out) const {
    for (std::size_t i = 0; i < gradient.size(); ++i) {
      out[i] = dot(hessian.row(i), d);
    }
  }

  // Q(c + d) - Q(c); hd is scratch for hessian d.
  double change(std::span<const double> d, std::span<double> hd) const {
    hessianTimes(d, hd);
    return dot(gradient, d) + 0.5 * dot(d, hd);
  }

  // Moves the centre to c + d, keeping the same quadratic; hd is scratch.
  void recentre(std::span<const double> d, std::span<double> hd) {
    hessianTimes(d, hd);
    value = value + dot(gradient, d) + 0.5 * dot(d, hd);
    for (std::size_t i = 0; i < gradient.size(); ++i) {
      gradient[i] = gradient[i] + hd[i];
    }
  }

  // Turns Q into -Q.
  void negate() {
    value = -value;
    for (std::size_t i = 0; i < gradient.size(); ++i) {
      gradient[i] = -gradient[i];
      for (std::size_t j = 0; j < gradient.size(); ++j) {
        hessian(i, j) = -hessian(i, j);
      }
    }
  }

  void clear() {
    value = 0.0;
    for (double& g : gradient) {
      g = 0.0;
    }
    hessian.fill(0.0);
  }
};

}  // namespace powell
