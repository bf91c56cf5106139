#include "minimizer/trust_region_step.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace powell {
namespace {

// A conjugate-gradient step that lowers the model by less than this fraction
// of the fall so far is the last one: further steps would hardly change the
// trial point, whose worth is judged by one costly evaluation anyway.
constexpr double negligibleReductionFraction = 0.01;

constexpr double infinity = std::numeric_limits<double>::infinity();

// The alpha >= 0 with |d + alpha p| = radius, for |d| <= radius, in the form
// that does not cancel.
double distanceToSphere(std::span<const double> d, std::span<const double> p, double radius) {
  const double pp = dot(p, p);
  const double dp = dot(d, p);
  const double room = radius * radius - dot(d, d);
  if (!(room > 0.0)) {
    return 0.0;
  }
  const double root = std::sqrt(dp * dp + pp * room);
  return dp > 0.0 ? room / (dp + root) : (root - dp) / pp;
}

}  // namespace

TrustRegionSolver::TrustRegionSolver(std::size_t vars)
    : residual_(vars), direction_(vars), curvature_(vars), fixed_(vars) {}

TrustRegionStep TrustRegionSolver::solve(const QuadraticModel& model, std::span<const double> centre, const Box& box,
                                         double radius, std::span<double> d) {
  const std::size_t vars = d.size();
  for (std::size_t i = 0; i < vars; ++i) {
    const double g = model.gradient[i];
    d[i] = 0.0;
    fixed_[i] = (centre[i] <= box.lower(i) && g > 0.0) || (centre[i] >= box.upper(i) && g < 0.0);
    residual_[i] = fixed_[i] ? 0.0 : -g;
  }
  reduction_ = 0.0;
  leastCurvature_ = infinity;
  // Each pass fixes one more variable or ends the search, so there are at
  // most vars + 1 of them.
  PassEnd end = PassEnd::metBound;
  for (std::size_t pass = 0; pass <= vars && end == PassEnd::metBound; ++pass) {
    end = conjugateGradientPass(model, centre, box, radius, d);
  }
  TrustRegionStep step;
  step.length = std::sqrt(dot(d, d));
  const bool curvatureKnown = end != PassEnd::reachedRadius && leastCurvature_ < infinity;
  step.leastCurvature = curvatureKnown ? std::max(leastCurvature_, 0.0) : 0.0;
  return step;
}

TrustRegionSolver::PassEnd TrustRegionSolver::conjugateGradientPass(const QuadraticModel& model,
                                                                    std::span<const double> centre, const Box& box,
                                                                    double radius, std::span<double> d) {
  const std::size_t vars = d.size();
  std::size_t freeCount = 0;
  for (std::size_t i = 0; i < vars; ++i) {
    direction_[i] = residual_[i];
    freeCount += fixed_[i] ? 0 : 1;
  }
  double rr = dot(residual_, residual_);
  for (std::size_t iteration = 0; iteration < freeCount && rr > 0.0; ++iteration) {
    model.hessianTimes(direction_, curvature_);
    const double curvature = dot(direction_, curvature_);
    leastCurvature_ = std::min(leastCurvature_, curvature / dot(direction_, direction_));
    const double toSphere = distanceToSphere(d, direction_, radius);
    std::size_t boundIndex = 0;
    const double toBound = distanceToBound(centre, box, d, boundIndex);
    const double toMinimum = curvature > 0.0 ? rr / curvature : infinity;
    const double alpha = std::min({toMinimum, toSphere, toBound});
    const double fall = alpha * dot(residual_, direction_) - 0.5 * alpha * alpha * curvature;
    for (std::size_t i = 0; i < vars; ++i) {
      d[i] = d[i] + alpha * direction_[i];
      residual_[i] = fixed_[i] ? 0.0 : residual_[i] - alpha * curvature_[i];
    }
    reduction_ = reduction_ + fall;
    if (toSphere <= alpha) {
      return PassEnd::reachedRadius;
    }
    if (toBound <= alpha) {
      fixed_[boundIndex] = 1;
      residual_[boundIndex] = 0.0;
      return PassEnd::metBound;
    }
    if (!(fall > negligibleReductionFraction * reduction_)) {
      return PassEnd::converged;
    }
    const double rrNext = dot(residual_, residual_);
    const double beta = rrNext / rr;
    for (std::size_t i = 0; i < vars; ++i) {
      direction_[i] = residual_[i] + beta * direction_[i];
    }
    rr = rrNext;
  }
  return PassEnd::converged;
}

// How far along the direction the first bound is met, and which variable meets it.
double TrustRegionSolver::distanceToBound(std::span<const double> centre, const Box& box, std::span<const double> d,
                                          std::size_t& which) const {
  double nearest = infinity;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const double p = direction_[i];
    if (fixed_[i] || p == 0.0) {
      continue;
    }
    const double room = p > 0.0 ? box.upper(i) - centre[i] - d[i] : box.lower(i) - centre[i] - d[i];
    const double distance = std::max(room / p, 0.0);
    if (distance < nearest) {
      nearest = distance;
      which = i;
    }
  }
  return nearest;
}

}  // namespace powell
