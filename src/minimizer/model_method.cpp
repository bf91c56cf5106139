// The model method: a derivative-free trust-region method on quadratic
// interpolation models, after the ideas of Powell's NEWUOA (2006) and
// BOBYQA (2009).
//
// The method keeps m = 2n + 1 points at which f is known and a quadratic
// model Q that interpolates f at all of them; the first points are x0 and
// x0 ± rho_beg along each coordinate. Whenever a point changes, Q changes by
// the quadratic whose Hessian has the least Frobenius norm among those that
// restore interpolation (Powell's least-change update), so the curvature
// learnt from earlier points keeps serving. Around the best point x_opt
// each iteration either
//  - minimises Q within |d| <= Δ and the box (a trust-region step),
//    evaluates f at x_opt + d and puts that point in place of the one whose
//    removal keeps the interpolation system best conditioned, or
//  - when a point lies far from x_opt and the model has just failed, puts
//    in its place a point near x_opt where that point's Lagrange function
//    is large (a geometry step).
// ρ, a lower bound on Δ, is the resolution of the search: it falls from
// rho_beg to rho_end when steps of length about ρ no longer pay.
//
// An iteration is one trust-region step or one geometry step: one new
// evaluation of f. The 2n + 1 evaluations that build the first model are no
// iteration, and decisions that evaluate nothing (shrinking Δ or ρ after a
// step too short to be worth an evaluation) belong to the next iteration.
// Each iteration is reported with F the least value so far and delta the
// fall of F over the iteration (0 when it found nothing lower).
//
// Settings: Options::step is rho_beg, the first trust radius; a step that is
// not positive and finite means 0.1 max(1, |x0|inf). Options::eps is
// rho_end, the final radius: the run has converged when a step at
// ρ = rho_end fails or is too short; an eps that is not positive means
// 1e-12 rho_beg, and rho_end is at most rho_beg. Options::maxIter bounds the
// iterations.
//
// Bounds: the objective is never called outside the box. rho_beg is at most
// half the narrowest width of the box, so that each coordinate has room for
// two first points, taken on the side with room when x0 is near a bound;
// trust-region steps are solved within the box and every trial point is
// clamped into it. Variables whose bounds coincide are held there and the
// method works on the others.
//
// Values: NaN and +inf stand, in the model only, for the largest finite
// value among the points, so steps toward them fail and shrink the radius;
// such a point never becomes the best one. A value of -inf ends the run at
// its point, as nothing can be lower.
//
// Storage, allocated once before the first evaluation: the points (m × n),
// the model's Hessian (n × n), the interpolation system's matrices (a few of
// m × m) and vectors of length m or n: O(n²) numbers in all. No iteration
// allocates; each refactorises the system in O(n³) arithmetic.
#include "minimizer/model_method.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "minimizer/box.h"
#include "minimizer/dense_matrix.h"
#include "minimizer/interpolation_system.h"
#include "minimizer/quadratic_model.h"
#include "minimizer/trust_region_step.h"

namespace powell {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// rho_beg when Options::step is unusable: a tenth of the scale of x0, and
// at least a tenth for points near the origin.
constexpr double defaultStepFraction = 0.1;
// rho_end when Options::eps is not positive: about as fine as doubles
// resolve displacements of size rho_beg, with room to spare.
constexpr double defaultEndFraction = 1e-12;
// Steps below this many units of roundoff of the coordinates' magnitude
// are mostly rounding: ρ stops falling there, and a variable whose box is
// narrower than four times as much is held at its start value.
constexpr double resolutionUlps = 16.0;

// A trust-region step shorter than ρ/2 is not worth an evaluation.
constexpr double shortStepFraction = 0.5;
// Δ shrinks by this factor after a step too short to evaluate.
constexpr double shortStepShrink = 0.1;
// Below this ratio of actual to predicted fall a step has failed; above
// goodRatio the model is trusted enough to enlarge Δ.
constexpr double poorRatio = 0.1;
constexpr double goodRatio = 0.7;
// A Δ within this factor of ρ is set to ρ, so Δ does not linger just above it.
constexpr double snapToRho = 1.5;
// A point further than this many Δ from x_opt no longer helps the model near
// x_opt and is replaced by a geometry step after a failed step.
constexpr double farFactor = 2.0;
// Points within max(nearFraction Δ, ρ) of x_opt count as near when choosing
// which point a trust-region step replaces.
constexpr double nearFraction = 0.1;
// A geometry step looks this far, in units of the distance of the point it
// replaces, at most Δ and at least ρ.
constexpr double geometryReach = 0.1;
// ρ is lowered without further geometry steps once the last model errors are
// all below this fraction of what the model's least curvature can gain over
// a step of length ρ: the model is then good at resolution ρ.
constexpr double trustedErrorFraction = 0.125;
constexpr std::size_t trustedErrorCount = 3;
// An updated model that misses a value by more than this fraction of the
// spread of the values has lost its interpolation to rounding.
constexpr double interpolationTolerance = 1e-2;
// The fall of ρ: by 10 while far from rho_end, then by the square root of the
// ratio, and at last to rho_end itself.
constexpr double rhoFallFactor = 0.1;
constexpr double rhoSqrtStepsBelow = 250.0;
constexpr double rhoLastStepBelow = 16.0;

// NaN counts as the largest value, so comparisons order every value.
double ordered(double value) { return std::isnan(value) ? infinity : value; }
bool lower(double a, double b) { return ordered(a) < ordered(b); }

bool allFinite(std::span<const double> x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

double distanceSquared(std::span<const double> a, std::span<const double> b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum = sum + (a[i] - b[i]) * (a[i] - b[i]);
  }
  return sum;
}

// The value of t in [lo, hi] where |c + b t + a t²| is largest, and that value.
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

class ModelSearch {
 public:
  ModelSearch(EvaluationGate& f, const Point& x0, const Options& options, IterationReporter& report);

  MethodOutcome run(Point& x);

 private:
  // What a trust-region iteration leaves to do next.
  enum class Verdict { moveOn, checkGeometry, reduceRadius };

  void chooseRadii(const Options& options);
  void initialise();
  double initialOffset(std::size_t i, bool second) const;
  Verdict trustRegionIteration();
  bool geometryIteration();
  bool findGeometryTrial(std::size_t t, double radius);
  void considerGeometryLine(std::span<const double> direction, double slope, double halfCurvature);
  void considerLagrangeSteps();
  void considerGeometryStep(std::span<const double> step);
  double lagrangeValuesAt(std::span<const double> point);
  void addToHessian(QuadraticModel& model, std::span<const double> lambda) const;
  void reduceRadiusOrFinish();

  double evaluate(std::span<const double> point);
  bool beginIteration();
  void endIteration(double before);
  std::size_t chooseReplacement(double value);
  void insertPoint(std::size_t t, std::span<const double> point, double value);
  void refreshModel();
  void interpolateResiduals();
  bool modelTrusted(double leastCurvature) const;
  void recordModelError(double value, double modelValue);
  double updatedRadius(double ratio, double stepLength) const;
  double snapped(double radius) const { return radius <= snapToRho * rho_ ? rho_ : radius; }
  double bestValue() const { return values_[opt_]; }
  bool modelFinite() const;
  double interpolationError();
  double valueSpread() const;
  double modelValueOf(std::size_t j) const { return std::isfinite(values_[j]) ? values_[j] : standIn_; }

  EvaluationGate& f_;
  IterationReporter& report_;
  const std::int32_t maxIter_;
  Point full_;                     // the objective's argument; fixed variables keep their value
  Point best_;                     // x_opt with every variable, for the reports
  std::vector<std::size_t> free_;  // the variables that move, in order
  const std::size_t vars_;         // n, the count of free variables
  const std::size_t count_;        // m = 2n + 1
  Box box_;                        // the bounds of the free variables
  Matrix points_;                  // the interpolation points, m × n
  Point values_;                   // f at each point, as returned
  std::size_t opt_ = 0;            // the index of the best point, x_opt
  QuadraticModel model_;           // about x_opt
  QuadraticModel lagrange_;        // a Lagrange function about x_opt, for geometry steps
  InterpolationSystem system_;     // factorised for the points about x_opt
  TrustRegionSolver solver_;
  Matrix displacements_;           // (points - x_opt) / scale_, the system's points
  double scale_ = 1.0;
  double standIn_ = 0.0;           // the model's value for NaN and +inf
  Point pointRhs_;                 // m, right-hand sides and scratch
  Point constraintRhs_;            // n + 1
  Point lambda_;                   // m
  Point mu_;                       // n + 1
  Point step_;                     // n
  Point trial_;                    // n
  Point work_;                     // n
  Point lagrangeValues_;           // m, the Lagrange functions at a point
  Point lagrangeMu_;               // n + 1
  Point lineCurvature_;            // m, A λ for the geometry step's lines
  Point direction_;                // n, a geometry step
  Point candidate_;                // n, a geometry trial point
  std::size_t geometryTarget_ = 0;  // the point a geometry step replaces,
  double geometryRadius_ = 0.0;    // how far the step may go,
  double geometryAlpha_ = 0.0;     // (W⁻¹)_tt for it,
  double geometryScore_ = 0.0;     // and the best |σ_t| so far
  double rho_ = 0.0;
  double rhoEnd_ = 0.0;
  double delta_ = 0.0;
  double lastRatio_ = 0.0;
  double lastStepLength_ = 0.0;
  std::array<double, trustedErrorCount> recentErrors_{};
  std::size_t evaluationsAtRho_ = 0;
  std::int32_t iterations_ = 0;
  std::optional<Status> finished_;
};

// The least displacement of coordinates of this magnitude that is more than
// rounding.
double resolution(double magnitude) { return resolutionUlps * std::numeric_limits<double>::epsilon() * magnitude; }

// The variables whose box leaves room for steps above the resolution.
std::vector<std::size_t> freeVariables(const Box& box, std::size_t vars) {
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < vars; ++i) {
    const double magnitude = std::max(std::fabs(box.lower(i)), std::fabs(box.upper(i)));
    const double width = box.upper(i) - box.lower(i);
    if (width > 0.0 && (!std::isfinite(magnitude) || width > 4.0 * resolution(magnitude))) {
      free.push_back(i);
    }
  }
  return free;
}

Box boxOfFree(const Box& box, const std::vector<std::size_t>& free) {
  Point lower(free.size());
  Point upper(free.size());
  for (std::size_t k = 0; k < free.size(); ++k) {
    lower[k] = box.lower(free[k]);
    upper[k] = box.upper(free[k]);
  }
  return Box(std::move(lower), std::move(upper));
}

ModelSearch::ModelSearch(EvaluationGate& f, const Point& x0, const Options& options, IterationReporter& report)
    : f_(f),
      report_(report),
      maxIter_(options.maxIter),
      full_(x0),
      best_(x0),
      free_(freeVariables(Box(options, x0.size()), x0.size())),
      vars_(free_.size()),
      count_(2 * vars_ + 1),
      box_(boxOfFree(Box(options, x0.size()), free_)),
      points_(count_, vars_),
      values_(count_, 0.0),
      model_(vars_),
      lagrange_(vars_),
      system_(vars_, count_),
      solver_(vars_),
      displacements_(count_, vars_),
      pointRhs_(count_),
      constraintRhs_(vars_ + 1),
      lambda_(count_),
      mu_(vars_ + 1),
      step_(vars_),
      trial_(vars_),
      work_(vars_),
      lagrangeValues_(count_),
      lagrangeMu_(vars_ + 1),
      lineCurvature_(count_),
      direction_(vars_),
      candidate_(vars_) {
  chooseRadii(options);
}

void ModelSearch::chooseRadii(const Options& options) {
  double largest = 1.0;
  double narrowest = infinity;
  for (std::size_t k = 0; k < vars_; ++k) {
    largest = std::max(largest, std::fabs(full_[free_[k]]));
    narrowest = std::min(narrowest, box_.upper(k) - box_.lower(k));
  }
  const bool stepUsable = options.step > 0.0 && std::isfinite(options.step);
  const double rhoBeg = std::min(stepUsable ? options.step : defaultStepFraction * largest, 0.5 * narrowest);
  rhoEnd_ = options.eps > 0.0 ? std::min(options.eps, rhoBeg) : defaultEndFraction * rhoBeg;
  rho_ = rhoBeg;
  delta_ = rhoBeg;
}

MethodOutcome ModelSearch::run(Point& x) {
  if (maxIter_ <= 0) {
    return {0, Status::maxIterations};
  }
  if (vars_ == 0) {
    return {0, Status::converged};
  }
  initialise();
  while (!finished_) {
    const Verdict verdict = trustRegionIteration();
    if (finished_ || verdict == Verdict::moveOn) {
      continue;
    }
    if (verdict == Verdict::checkGeometry) {
      if (geometryIteration()) {
        continue;
      }
      if (delta_ > rho_ || lastStepLength_ > snapToRho * rho_) {
        continue;
      }
    }
    reduceRadiusOrFinish();
  }
  x = best_;
  return {iterations_, *finished_};
}

// The offset of the first (second == false) or second point along
// coordinate i: ±ρ when both sides have room, else on the side with room,
// spaced at least ρ/2 from x0 and from each other. The box is at least 2ρ wide.
double ModelSearch::initialOffset(std::size_t i, bool second) const {
  const double x0 = full_[free_[i]];
  const double up = box_.upper(i) - x0;
  const double down = x0 - box_.lower(i);
  const double h = rho_;
  if (up >= h && down >= h) {
    return second ? -h : h;
  }
  if (down < h) {
    return !second ? h : (up - h >= down ? std::min(2.0 * h, up) : -down);
  }
  return !second ? -h : (down - h >= up ? -std::min(2.0 * h, down) : up);
}

void ModelSearch::initialise() {
  for (std::size_t j = 0; j < count_; ++j) {
    for (std::size_t k = 0; k < vars_; ++k) {
      points_(j, k) = full_[free_[k]];
    }
  }
  for (std::size_t k = 0; k < vars_; ++k) {
    for (const bool second : {false, true}) {
      const std::size_t j = 2 * k + 1 + (second ? 1 : 0);
      points_(j, k) = box_.clamp(k, points_(j, k) + initialOffset(k, second));
    }
  }
  for (std::size_t j = 0; j < count_; ++j) {
    values_[j] = evaluate(points_.row(j));
    if (lower(values_[j], values_[opt_])) {
      opt_ = j;
    }
    if (values_[j] == -infinity) {
      finished_ = Status::converged;
      break;
    }
  }
  for (std::size_t k = 0; k < vars_; ++k) {
    best_[free_[k]] = points_(opt_, k);
  }
  if (!finished_) {
    refreshModel();
  }
}

double ModelSearch::evaluate(std::span<const double> point) {
  for (std::size_t k = 0; k < vars_; ++k) {
    full_[free_[k]] = point[k];
  }
  return f_(full_);
}

bool ModelSearch::beginIteration() {
  if (iterations_ >= maxIter_) {
    finished_ = Status::maxIterations;
    return false;
  }
  return true;
}

void ModelSearch::endIteration(double before) {
  ++iterations_;
  ++evaluationsAtRho_;
  for (std::size_t k = 0; k < vars_; ++k) {
    best_[free_[k]] = points_(opt_, k);
  }
  const double after = bestValue();
  const double fall = before == after ? 0.0 : std::fabs(before - after);
  if (report_(iterations_, after, fall, best_) == Control::stop && !finished_) {
    finished_ = Status::stoppedByCallback;
  }
}

ModelSearch::Verdict ModelSearch::trustRegionIteration() {
  const std::span<const double> centre = points_.row(opt_);
  const TrustRegionStep found = solver_.solve(model_, centre, box_, delta_, step_);
  // The point actually tried is clamped into the box, and the step is what
  // separates it from x_opt after rounding.
  for (std::size_t k = 0; k < vars_; ++k) {
    trial_[k] = box_.clamp(k, centre[k] + step_[k]);
    step_[k] = trial_[k] - centre[k];
  }
  const double length = std::sqrt(dot(step_, step_));
  const double predictedFall = -model_.change(step_, work_);
  if (!(length >= shortStepFraction * rho_) || !(predictedFall > 0.0) || !allFinite(trial_)) {
    // Nothing is evaluated: only Δ and then ρ can fall, so a run of such
    // steps always ends.
    lastStepLength_ = 0.0;
    delta_ = snapped(shortStepShrink * delta_);
    lastRatio_ = -1.0;
    return modelTrusted(found.leastCurvature) ? Verdict::reduceRadius : Verdict::checkGeometry;
  }
  if (!beginIteration()) {
    return Verdict::moveOn;
  }
  lastStepLength_ = length;
  const double before = bestValue();
  const double value = evaluate(trial_);
  recordModelError(value, model_.value - predictedFall);
  const double ratio = (ordered(before) - ordered(value)) / predictedFall;
  lastRatio_ = std::isnan(ratio) ? -1.0 : ratio;
  delta_ = updatedRadius(lastRatio_, length);
  const std::size_t replaced = chooseReplacement(value);
  if (replaced < count_) {
    insertPoint(replaced, trial_, value);
  }
  endIteration(before);
  return lastRatio_ >= poorRatio ? Verdict::moveOn : Verdict::checkGeometry;
}

double ModelSearch::updatedRadius(double ratio, double stepLength) const {
  if (ratio <= poorRatio) {
    return snapped(std::min(0.5 * delta_, stepLength));
  }
  if (ratio <= goodRatio) {
    return snapped(std::max(0.5 * delta_, stepLength));
  }
  return snapped(std::max(0.5 * delta_, 2.0 * stepLength));
}

void ModelSearch::recordModelError(double value, double modelValue) {
  std::rotate(recentErrors_.begin(), recentErrors_.begin() + 1, recentErrors_.end());
  const double error = std::fabs(value - modelValue);
  recentErrors_.back() = std::isnan(error) ? infinity : error;
}

bool ModelSearch::modelTrusted(double leastCurvature) const {
  if (evaluationsAtRho_ < trustedErrorCount) {
    return false;
  }
  const double limit = trustedErrorFraction * leastCurvature * rho_ * rho_;
  return std::all_of(recentErrors_.begin(), recentErrors_.end(), [limit](double e) { return e <= limit; });
}

// The point to give up for the trial point: the one whose replacement leaves
// the interpolation system furthest from singular (Powell's |σ_t|), weighted
// by the cube of its squared distance from x_opt in units of the near
// radius, so that far points, which say little about f near x_opt, go
// first. x_opt itself stays unless the trial point is better. m when no
// replacement keeps the system regular.
std::size_t ModelSearch::chooseReplacement(double value) {
  const bool improves = lower(value, bestValue());
  const std::span<const double> centre = points_.row(opt_);
  const double beta = lagrangeValuesAt(trial_);
  const double near = std::max(nearFraction * delta_, rho_);
  std::size_t chosen = count_;
  double bestScore = 0.0;
  for (std::size_t t = 0; t < count_; ++t) {
    if (t == opt_ && !improves) {
      continue;
    }
    const double tau = lagrangeValues_[t];
    const double sigma = system_.inverseDiagonal(t) * beta + tau * tau;
    const double spread = std::max(1.0, distanceSquared(points_.row(t), centre) / (near * near));
    const double score = spread * spread * spread * std::fabs(sigma);
    if (score > bestScore) {
      bestScore = score;
      chosen = t;
    }
  }
  if (chosen == count_ && value == -infinity) {
    chosen = opt_;  // the run ends at this point; the model no longer matters
  }
  return chosen;
}

// Writes the values of all Lagrange functions at point to lagrangeValues_
// and returns Powell's β = ½|z|⁴ - wᵀW⁻¹w for it (z its scaled
// displacement from x_opt, w its column of the system), so that replacing
// point t by it multiplies the system's determinant by
// σ_t = (W⁻¹)_tt β + lagrangeValues_[t]².
double ModelSearch::lagrangeValuesAt(std::span<const double> point) {
  const std::span<const double> centre = points_.row(opt_);
  for (std::size_t k = 0; k < vars_; ++k) {
    work_[k] = (point[k] - centre[k]) / scale_;
  }
  for (std::size_t j = 0; j < count_; ++j) {
    const double product = dot(displacements_.row(j), work_);
    pointRhs_[j] = 0.5 * (product * product);
  }
  constraintRhs_[0] = 1.0;
  for (std::size_t k = 0; k < vars_; ++k) {
    constraintRhs_[k + 1] = work_[k];
  }
  system_.solve(pointRhs_, constraintRhs_, lagrangeValues_, lagrangeMu_);
  const double squares = dot(work_, work_);
  return 0.5 * (squares * squares) - dot(pointRhs_, lagrangeValues_) - dot(constraintRhs_, lagrangeMu_);
}

void ModelSearch::insertPoint(std::size_t t, std::span<const double> point, double value) {
  const bool improves = lower(value, bestValue());
  const std::span<const double> centre = points_.row(opt_);
  for (std::size_t k = 0; k < vars_; ++k) {
    step_[k] = point[k] - centre[k];
  }
  for (std::size_t k = 0; k < vars_; ++k) {
    points_(t, k) = point[k];
  }
  values_[t] = value;
  if (improves) {
    model_.recentre(step_, work_);
    opt_ = t;
  }
  if (value == -infinity) {
    finished_ = Status::converged;
    return;
  }
  refreshModel();
}

// Refactorises the system about x_opt and makes the model interpolate again.
void ModelSearch::refreshModel() {
  const std::span<const double> centre = points_.row(opt_);
  double farthest = 0.0;
  for (std::size_t j = 0; j < count_; ++j) {
    farthest = std::max(farthest, distanceSquared(points_.row(j), centre));
  }
  scale_ = farthest > 0.0 ? std::sqrt(farthest) : 1.0;
  for (std::size_t j = 0; j < count_; ++j) {
    for (std::size_t k = 0; k < vars_; ++k) {
      displacements_(j, k) = (points_(j, k) - centre[k]) / scale_;
    }
  }
  system_.factorize(displacements_);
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
    model_.clear();
    interpolateResiduals();
  }
}

// The largest |Q(y_j) - f_j| over the points, with the stand-in for f_j
// where it is not finite.
double ModelSearch::interpolationError() {
  const std::span<const double> centre = points_.row(opt_);
  double largest = 0.0;
  for (std::size_t j = 0; j < count_; ++j) {
    for (std::size_t k = 0; k < vars_; ++k) {
      step_[k] = points_(j, k) - centre[k];
    }
    const double error = std::fabs(model_.value + model_.change(step_, work_) - modelValueOf(j));
    largest = std::isnan(error) ? infinity : std::max(largest, error);
  }
  return largest;
}

// The largest |f_j - f_opt| over the points, with the stand-ins.
double ModelSearch::valueSpread() const {
  double largest = 0.0;
  for (std::size_t j = 0; j < count_; ++j) {
    largest = std::max(largest, std::fabs(modelValueOf(j) - modelValueOf(opt_)));
  }
  return largest;
}

bool ModelSearch::modelFinite() const {
  bool finite = std::isfinite(model_.value) && allFinite(model_.gradient);
  for (std::size_t r = 0; r < vars_; ++r) {
    finite = finite && allFinite(model_.hessian.row(r));
  }
  return finite;
}

// Adds to the model the least-Frobenius-norm quadratic through its residuals.
void ModelSearch::interpolateResiduals() {
  for (std::size_t j = 0; j < count_; ++j) {
    for (std::size_t k = 0; k < vars_; ++k) {
      step_[k] = displacements_(j, k) * scale_;
    }
    pointRhs_[j] = modelValueOf(j) - (model_.value + model_.change(step_, work_));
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

// Adds Σ_j λ_j y_j y_jᵀ, the Hessian that the system's λ stand for, to the
// model's, undoing the scaling of the displacements.
void ModelSearch::addToHessian(QuadraticModel& model, std::span<const double> lambda) const {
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

// A geometry step on the point farthest from x_opt when it lies beyond
// farFactor Δ; false when there is none, or no trial point that helps.
bool ModelSearch::geometryIteration() {
  const std::span<const double> centre = points_.row(opt_);
  std::size_t farthest = opt_;
  double farthestSquared = 0.0;
  for (std::size_t j = 0; j < count_; ++j) {
    const double squared = distanceSquared(points_.row(j), centre);
    if (squared > farthestSquared) {
      farthestSquared = squared;
      farthest = j;
    }
  }
  const double distance = std::sqrt(farthestSquared);
  if (!(distance > farFactor * delta_)) {
    return false;
  }
  const double radius = std::max(std::min(geometryReach * distance, delta_), rho_);
  if (!findGeometryTrial(farthest, radius)) {
    return false;
  }
  if (!beginIteration()) {
    return true;
  }
  for (std::size_t k = 0; k < vars_; ++k) {
    work_[k] = trial_[k] - centre[k];
  }
  const double modelValue = model_.value + model_.change(work_, step_);
  const double before = bestValue();
  const double value = evaluate(trial_);
  recordModelError(value, modelValue);
  insertPoint(farthest, trial_, value);
  endIteration(before);
  return true;
}

// Writes to trial_ a point within radius of x_opt and in the box that makes
// a good replacement for point t: among candidates where t's Lagrange
// function ℓ_t is large in modulus, the one with the largest |σ_t|, which
// keeps the interpolation system furthest from singular. The candidates lie
// on the lines from x_opt through the other points and at the trust-region
// solver's steps for ±ℓ_t. False when none is worth an evaluation.
bool ModelSearch::findGeometryTrial(std::size_t t, double radius) {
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
      step_[k] = scale_ * y[k];
    }
    considerGeometryLine(step_, dot(gradient, y), lineCurvature_[j]);
  }
  considerLagrangeSteps();
  return geometryScore_ > 0.0;
}

// The point on the line x_opt + α direction, within the radius and the box,
// where ℓ_t = μ0 + α slope + α² halfCurvature is largest in modulus.
void ModelSearch::considerGeometryLine(std::span<const double> direction, double slope, double halfCurvature) {
  const double length = std::sqrt(dot(direction, direction));
  if (!(length > 0.0)) {
    return;
  }
  const StepLimits limits = box_.limitsAlong(points_.row(opt_), direction);
  const double radiusAlpha = geometryRadius_ / length;
  const double lo = std::max(limits.alphaMin, -radiusAlpha);
  const double hi = std::min(limits.alphaMax, radiusAlpha);
  const LineMaximum best = largestModulusOn(mu_[0], slope, halfCurvature, lo, hi);
  if (best.modulus > 0.0 && best.t != 0.0) {
    for (std::size_t k = 0; k < vars_; ++k) {
      direction_[k] = best.t * direction[k];
    }
    considerGeometryStep(direction_);
  }
}

// The trust-region solver's steps for ℓ_t and for -ℓ_t: curved searches in
// the ball and the box where the lines may miss the largest modulus.
void ModelSearch::considerLagrangeSteps() {
  const std::span<const double> centre = points_.row(opt_);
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
    solver_.solve(lagrange_, centre, box_, geometryRadius_, direction_);
    considerGeometryStep(direction_);
  }
}

// Keeps x_opt + step as the geometry trial point when it beats the best so far.
void ModelSearch::considerGeometryStep(std::span<const double> step) {
  const std::span<const double> centre = points_.row(opt_);
  for (std::size_t k = 0; k < vars_; ++k) {
    candidate_[k] = box_.clamp(k, centre[k] + step[k]);
  }
  if (!allFinite(candidate_)) {
    return;
  }
  const double beta = lagrangeValuesAt(candidate_);
  const double tau = lagrangeValues_[geometryTarget_];
  const double score = std::fabs(geometryAlpha_ * beta + tau * tau);
  if (score > geometryScore_) {
    geometryScore_ = score;
    std::copy(candidate_.begin(), candidate_.end(), trial_.begin());
  }
}

// Lowers ρ toward rho_end, or toward the resolution of doubles about x_opt
// when that is coarser; the run has converged when ρ is there already.
void ModelSearch::reduceRadiusOrFinish() {
  double largest = 0.0;
  for (const double x : points_.row(opt_)) {
    largest = std::max(largest, std::fabs(x));
  }
  const double end = std::max(rhoEnd_, resolution(largest));
  if (rho_ <= end) {
    finished_ = Status::converged;
    return;
  }
  const double ratio = rho_ / end;
  double next = rhoFallFactor * rho_;
  if (ratio <= rhoLastStepBelow) {
    next = end;
  } else if (ratio <= rhoSqrtStepsBelow) {
    next = std::sqrt(ratio) * end;
  }
  delta_ = std::max(0.5 * rho_, next);
  rho_ = next;
  evaluationsAtRho_ = 0;
}

}  // namespace

MethodOutcome runModelMethod(EvaluationGate& f, Point& x, const Options& options, IterationReporter& report) {
  ModelSearch search(f, x, options, report);
  return search.run(x);
}

}  // namespace powell
