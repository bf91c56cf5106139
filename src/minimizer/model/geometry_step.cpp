// The geometry step of the model method: a point near x_opt that keeps the
// interpolation system well conditioned when it replaces a far point.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "minimizer/box.h"
#include "minimizer/model/dense_matrix.h"
#include "minimizer/model/interpolation_set.h"
#include "minimizer/model/trust_region_step.h"

namespace powell {
namespace {

// The t in [lo, hi] where |c + b t + a t²| is largest, and that modulus.
struct LineMaximum {
  double t = 0.0;
  double modulus = 0.0;
};
LineMaximum largestModulusOn(double c, double b, double a, double lo, double hi) {
  LineMaximum best;
  const auto consider = [&](double t) {
    const double modulus = std::fabs(c + t * b + t * t * a);
    if (modulus > best.modulus) {
      best = {t, modulus};
    }
  };
  consider(lo);
  consider(hi);
  if (a != 0.0) {
    const double stationary = -b / (2.0 * a);
    if (lo < stationary && stationary < hi) {
      consider(stationary);
    }
  }
  return best;
}

}  // namespace

bool InterpolationSet::findGeometryPoint(std::size_t t, double radius, const Box& box, TrustRegionSolver& solver,
                                         std::span<double> trial) {
  for (std::size_t j = 0; j < count_; ++j) {
    pointRhs_[j] = j == t ? 1.0 : 0.0;
  }
  for (double& entry : constraintRhs_) {
    entry = 0.0;
  }
  system_.solve(pointRhs_, constraintRhs_, lambda_, mu_);
  // ℓ_t(x_opt + α scale y_j) = μ0 + α g·y_j + α² (Aλ)_j, with g = μ[1..n].
  system_.multiplyA(lambda_, lineCurvature_);
  geometryTarget_ = t;
  geometryRadius_ = radius;
  geometryAlpha_ = system_.inverseDiagonal(t);
  geometryScore_ = 0.0;
  const std::span<const double> gradient = std::span<const double>(mu_).subspan(1);
  for (std::size_t j = 0; j < count_; ++j) {
    if (j == opt_) {
      continue;
    }
    const std::span<const double> y = displacements_.row(j);
    for (std::size_t k = 0; k < vars_; ++k) {
      displacement_[k] = scale_ * y[k];
    }
    considerGeometryLine(displacement_, dot(gradient, y), lineCurvature_[j], box);
  }
  considerLagrangeSteps(box, solver);
  if (!(geometryScore_ > 0.0)) {
    return false;
  }
  std::copy(geometryPoint_.begin(), geometryPoint_.end(), trial.begin());
  return true;
}

// The point on the line x_opt + α direction, within the radius and the box,
// where ℓ_t = μ0 + α slope + α² halfCurvature is largest in modulus.
void InterpolationSet::considerGeometryLine(std::span<const double> direction, double slope, double halfCurvature,
                                            const Box& box) {
  const double length = std::sqrt(dot(direction, direction));
  if (!(length > 0.0)) {
    return;
  }
  const StepLimits limits = box.limitsAlong(best(), direction);
  const double radiusAlpha = geometryRadius_ / length;
  const double lo = std::max(limits.alphaMin, -radiusAlpha);
  const double hi = std::min(limits.alphaMax, radiusAlpha);
  const LineMaximum line = largestModulusOn(mu_[0], slope, halfCurvature, lo, hi);
  if (line.modulus > 0.0 && line.t != 0.0) {
    for (std::size_t k = 0; k < vars_; ++k) {
      direction_[k] = line.t * direction[k];
    }
    considerGeometryStep(direction_, box);
  }
}

// The trust-region solver's steps for ℓ_t and for -ℓ_t: curved searches in
// the ball and the box where the lines may miss the largest modulus.
void InterpolationSet::considerLagrangeSteps(const Box& box, TrustRegionSolver& solver) {
  lagrange_.value = mu_[0];
  for (std::size_t k = 0; k < vars_; ++k) {
    lagrange_.gradient[k] = mu_[k + 1] / scale_;
  }
  lagrange_.hessian.fill(0.0);
  addToHessian(lagrange_, lambda_);
  for (const bool negated : {false, true}) {
    if (negated) {
      lagrange_.negate();
    }
    solver.solve(lagrange_, best(), box, geometryRadius_, direction_);
    considerGeometryStep(direction_, box);
  }
}

// Keeps x_opt + step as the geometry trial point when it beats the best so far.
void InterpolationSet::considerGeometryStep(std::span<const double> step, const Box& box) {
  for (std::size_t k = 0; k < vars_; ++k) {
    candidate_[k] = box.clamp(k, points_(opt_, k) + step[k]);
  }
  if (!allFinite(candidate_)) {
    return;
  }
  const double beta = lagrangeValuesAt(candidate_);
  const double tau = lagrangeValues_[geometryTarget_];
  const double score = std::fabs(geometryAlpha_ * beta + tau * tau);
  if (score > geometryScore_) {
    geometryScore_ = score;
    std::copy(candidate_.begin(), candidate_.end(), geometryPoint_.begin());
  }
}

}  // namespace powell
