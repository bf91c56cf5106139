#pragma once

// The model method's constants and the two helpers its files share
// (model_method.cpp, model_batches.cpp, geometry_ahead.cpp).
#include <cmath>
#include <cstddef>
#include <limits>

namespace powell::model_method {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double largestDouble = std::numeric_limits<double>::max();

// rho_beg, in each variable's unit, when Options::step is unusable.
constexpr double defaultStepFraction = 0.1;
// rho_end when Options::eps is not positive: about as fine as doubles
// resolve displacements of size rho_beg, with room to spare.
constexpr double defaultEndFraction = 1e-12;
// Steps below this many units of roundoff of the coordinates' magnitude
// are mostly rounding: ρ stops falling there, and a variable whose box is
// narrower than four times as much is held at its start value.
constexpr double resolutionUlps = 16.0;
// ρ stops falling here too, in units, however close to 0 x_opt lies: the
// interpolation system's entries are fourth powers of displacements, which
// leave the normal doubles below about 1e-77 and lose their digits.
constexpr double smallestRadius = 1e-70;

// A trust-region step shorter than ρ/2 is not worth an evaluation.
constexpr double shortStepFraction = 0.5;
// Δ shrinks by this factor after a step too short to evaluate.
constexpr double shortStepShrink = 0.1;
// Below this ratio of actual to predicted fall a step has failed; above
// goodRatio the model is trusted enough to enlarge Δ.
constexpr double poorRatio = 0.1;
constexpr double goodRatio = 0.7;
// A Δ within this factor of ρ is set to ρ, so Δ does not linger just above
// it; a failed step no longer than this many ρ was already at the scale of ρ.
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
// A fall more than this many typical model errors is more than the errors
// (or noise) could give by chance: the step counts, however little the model
// predicted.
constexpr double significantFallErrors = 2.0;
// The model of a smooth function errs, at a radius ten times smaller, by a
// hundredth as much or less: the error of its curvature times the spread of
// its points squared, or its missing third derivatives times their cube.
// Noise errs alike at every radius. Errors that have shrunk at least as the
// square of ρ at each of its last two falls are the model's own, not noise,
// and the luck test stands aside: a gain it would call luck is real.
constexpr double smoothErrorPower = 2.0;
// After this many trust-region steps that raised f with none succeeding in
// between, the curvature that the least-change updates carried over from
// far away may no longer fit f near x_opt: the model is rebuilt from the
// points as they are if its Hessian is more than staleCurvatureFactor times
// the one they alone call for, and if the model from the points alone would
// have foreseen the values of the steps that failed since the last success
// better than the updated one did. At most once per ρ, so that the curvature
// of an ill-conditioned function, learnt slowly, is not thrown away again
// and again.
constexpr int risesBeforeRebuild = 4;
constexpr double staleCurvatureFactor = 2.0;
// After this many failed trust-region steps per interpolation point at one ρ
// with none succeeding, geometry steps have had the chance to renew every
// point twice: a model that still predicts no fall it delivers will not learn
// to at this resolution, and ρ falls (or the run ends) rather than creep on
// with gains of a few hundred roundings as x_opt drifts.
constexpr double failedStepsPerPoint = 2.0;
// A model whose recent errors exceed the fall it last predicted by this
// factor says nothing about f at this ρ: lowering ρ on its word would leave
// the run creeping, or converged, far from the minimum. Errors that large
// are rare under noise at the scales where steps still pay.
constexpr double adriftErrorFactor = 100.0;
// The fall of ρ: by 10 while far from rho_end, then by the square root of the
// ratio, and at last to rho_end itself.
constexpr double rhoFallFactor = 0.1;
// With noise declared, a run that would end restarts at its first radius
// while restarts still find values lower by more than this many standard
// deviations of the noise: a lower value by less is what one more draw of
// the noise gives. Three restarts in a row that find none end the run: each
// costs 2n + 1 evaluations at least, and three that find nothing above the
// noise say that the noise, not the radius, is what stops the progress.
constexpr double noiseGainDeviations = 2.0;
// The model errs at the noise's own level once its errors are within this
// many standard deviations of it.
constexpr double noiseFloorDeviations = 3.0;
constexpr int fruitlessNoiseRestarts = 3;
constexpr double rhoSqrtStepsBelow = 250.0;
constexpr double rhoLastStepBelow = 16.0;

// NaN counts as the largest value, so comparisons order every value.
inline double ordered(double value) { return std::isnan(value) ? infinity : value; }

// The least displacement of coordinates of this magnitude that is more than
// rounding.
inline double resolution(double magnitude) { return resolutionUlps * std::numeric_limits<double>::epsilon() * magnitude; }

}  // namespace powell::model_method
