#include "minimizer/model/interpolation_set.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace powell {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// An updated model that misses a value by more than this fraction of the
// spread of the values has lost its interpolation to rounding.
constexpr double interpolationTolerance = 1e-2;

// NaN counts as the largest value, so comparisons order every value.
double ordered(double value) { return std::isnan(value) ? infinity : value; }
bool lower(double a, double b) { return ordered(a) < ordered(b); }

double distanceSquared(std::span<const double> a, std::span<const double> b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum = sum + (a[i] - b[i]) * (a[i] - b[i]);
  }
  return sum;
}

}  // namespace

InterpolationSet::InterpolationSet(std::size_t vars)
    : vars_(vars),
      count_(2 * vars + 1),
      points_(count_, vars),
      values_(count_, 0.0),
      model_(vars),
      system_(vars, count_),
      displacements_(count_, vars),
      pointRhs_(count_),
      constraintRhs_(vars + 1),
      lambda_(count_),
      mu_(vars + 1),
      lagrangeValues_(count_),
      lagrangeMu_(vars + 1),
      lineCurvature_(count_),
      displacement_(vars),
      product_(vars),
      direction_(vars),
      candidate_(vars),
      geometryPoint_(vars),
      lagrange_(vars) {}

void InterpolationSet::start(std::span<const double> values) {
  opt_ = 0;
  for (std::size_t j = 0; j < count_; ++j) {
    values_[j] = values[j];
    if (lower(values_[j], values_[opt_])) {
      opt_ = j;
    }
  }
  model_.clear();
  if (values_[opt_] != -infinity) {
    refresh();
  }
}

double InterpolationSet::modelChange(std::span<const double> d) { return model_.change(d, product_); }

double InterpolationSet::standInValue(std::size_t j) const {
  return std::isfinite(values_[j]) ? values_[j] : standIn_;
}

std::size_t InterpolationSet::chooseReplacement(std::span<const double> trial, double value, double near) {
  const bool improves = lower(value, bestValue());
  const double beta = lagrangeValuesAt(trial);
  std::size_t chosen = count_;
  double bestScore = 0.0;
  for (std::size_t t = 0; t < count_; ++t) {
    if (t == opt_ && !improves) {
      continue;
    }
    const double tau = lagrangeValues_[t];
    const double sigma = system_.inverseDiagonal(t) * beta + tau * tau;
    const double spread = std::max(1.0, distanceSquared(points_.row(t), best()) / (near * near));
    const double score = spread * spread * spread * std::fabs(sigma);
    if (score > bestScore) {
      bestScore = score;
      chosen = t;
    }
  }
  if (chosen == count_ && value == -infinity) {
    chosen = opt_;  // the run ends at this point; the system no longer matters
  }
  return chosen;
}

void InterpolationSet::replace(std::size_t t, std::span<const double> point, double value) {
  const bool improves = lower(value, bestValue());
  for (std::size_t k = 0; k < vars_; ++k) {
    displacement_[k] = point[k] - points_(opt_, k);
  }
  for (std::size_t k = 0; k < vars_; ++k) {
    points_(t, k) = point[k];
  }
  values_[t] = value;
  if (improves) {
    model_.recentre(displacement_, product_);
    opt_ = t;
  }
  if (value != -infinity) {
    refresh();
  }
}

void InterpolationSet::rebuildModel() {
  model_.clear();
  interpolateResiduals();
}

bool InterpolationSet::rebuildModelIfStale(double factor) {
  // The fresh model is built in lagrange_, free between geometry steps;
  // swapping models swaps their storage, so nothing is allocated.
  lagrange_.clear();
  std::swap(model_, lagrange_);
  interpolateResiduals();
  std::swap(model_, lagrange_);
  double carried = 0.0;
  double fresh = 0.0;
  for (std::size_t r = 0; r < vars_; ++r) {
    carried = carried + dot(model_.hessian.row(r), model_.hessian.row(r));
    fresh = fresh + dot(lagrange_.hessian.row(r), lagrange_.hessian.row(r));
  }
  if (!(carried > factor * factor * fresh)) {
    return false;
  }
  std::swap(model_, lagrange_);
  return true;
}

std::size_t InterpolationSet::farthest(double& distance) const {
  std::size_t index = opt_;
  double squared = 0.0;
  for (std::size_t j = 0; j < count_; ++j) {
    const double candidate = distanceSquared(points_.row(j), best());
    if (candidate > squared) {
      squared = candidate;
      index = j;
    }
  }
  distance = std::sqrt(squared);
  return index;
}

// Refactorises the system about x_opt and makes the model interpolate again.
void InterpolationSet::refresh() {
  double farthestDistance = 0.0;
  farthest(farthestDistance);
  scale_ = farthestDistance > 0.0 ? farthestDistance : 1.0;
  for (std::size_t j = 0; j < count_; ++j) {
    for (std::size_t k = 0; k < vars_; ++k) {
      displacements_(j, k) = (points_(j, k) - points_(opt_, k)) / scale_;
    }
  }
  degenerate_ = !system_.factorize(displacements_);
  standIn_ = 0.0;
  bool anyFinite = false;
  for (const double value : values_) {
    if (std::isfinite(value)) {
      standIn_ = anyFinite ? std::max(standIn_, value) : value;
      anyFinite = true;
    }
  }
  interpolateResiduals();
  if (!modelFinite() || !(interpolationError() <= interpolationTolerance * valueSpread())) {
    // The least change from a model far larger than the values (after huge
    // values have left the set) or from a broken one loses the interpolation
    // to rounding: start afresh from the quadratic of least Frobenius norm.
    rebuildModel();
  }
  degenerate_ = degenerate_ || !modelFinite();
}

// Adds to the model the least-Frobenius-norm quadratic through its residuals.
void InterpolationSet::interpolateResiduals() {
  for (std::size_t j = 0; j < count_; ++j) {
    for (std::size_t k = 0; k < vars_; ++k) {
      displacement_[k] = displacements_(j, k) * scale_;
    }
    pointRhs_[j] = standInValue(j) - (model_.value + model_.change(displacement_, product_));
  }
  for (double& entry : constraintRhs_) {
    entry = 0.0;
  }
  system_.solve(pointRhs_, constraintRhs_, lambda_, mu_);
  model_.value = model_.value + mu_[0];
  for (std::size_t k = 0; k < vars_; ++k) {
    model_.gradient[k] = model_.gradient[k] + mu_[k + 1] / scale_;
  }
  addToHessian(model_, lambda_);
}

bool InterpolationSet::modelFinite() const {
  bool finite = std::isfinite(model_.value) && allFinite(model_.gradient);
  for (std::size_t r = 0; r < vars_; ++r) {
    finite = finite && allFinite(model_.hessian.row(r));
  }
  return finite;
}

// The largest |Q(y_j) - f_j| over the points, with the stand-ins.
double InterpolationSet::interpolationError() {
  double largest = 0.0;
  for (std::size_t j = 0; j < count_; ++j) {
    for (std::size_t k = 0; k < vars_; ++k) {
      displacement_[k] = points_(j, k) - points_(opt_, k);
    }
    const double error = std::fabs(model_.value + model_.change(displacement_, product_) - standInValue(j));
    largest = std::isnan(error) ? infinity : std::max(largest, error);
  }
  return largest;
}

// The largest |f_j - f_opt| over the points, with the stand-ins.
double InterpolationSet::valueSpread() const {
  double largest = 0.0;
  for (std::size_t j = 0; j < count_; ++j) {
    largest = std::max(largest, std::fabs(standInValue(j) - standInValue(opt_)));
  }
  return largest;
}

// Adds Σ_j λ_j y_j y_jᵀ, the Hessian that the system's λ stand for, to the
// model's, undoing the scaling of the displacements.
void InterpolationSet::addToHessian(QuadraticModel& model, std::span<const double> lambda) const {
  const double hessianScale = 1.0 / (scale_ * scale_);
  for (std::size_t j = 0; j < count_; ++j) {
    const double weight = lambda[j] * hessianScale;
    const std::span<const double> y = displacements_.row(j);
    for (std::size_t r = 0; r < vars_; ++r) {
      for (std::size_t c = 0; c < vars_; ++c) {
        model.hessian(r, c) = model.hessian(r, c) + weight * y[r] * y[c];
      }
    }
  }
}

// Writes the values of all Lagrange functions at point to lagrangeValues_
// and returns Powell's β = ½|z|⁴ - wᵀW⁻¹w for it (z its scaled
// displacement from x_opt, w its column of the system), so that replacing
// point t by it multiplies the system's determinant by
// σ_t = (W⁻¹)_tt β + lagrangeValues_[t]².
double InterpolationSet::lagrangeValuesAt(std::span<const double> point) {
  for (std::size_t k = 0; k < vars_; ++k) {
    displacement_[k] = (point[k] - points_(opt_, k)) / scale_;
  }
  for (std::size_t j = 0; j < count_; ++j) {
    const double product = dot(displacements_.row(j), displacement_);
    pointRhs_[j] = 0.5 * (product * product);
  }
  constraintRhs_[0] = 1.0;
  for (std::size_t k = 0; k < vars_; ++k) {
    constraintRhs_[k + 1] = displacement_[k];
  }
  system_.solve(pointRhs_, constraintRhs_, lagrangeValues_, lagrangeMu_);
  const double squares = dot(displacement_, displacement_);
  return 0.5 * (squares * squares) - dot(pointRhs_, lagrangeValues_) - dot(constraintRhs_, lagrangeMu_);
}
}  // namespace powell
