#pragma once

#include "minimizer/method.h"

namespace powell {

// The model method: a derivative-free trust-region method on quadratic
// interpolation models (see model_method.cpp). Moves x to the best point
// found, calls the objective only inside the options' box, and reports each
// iteration.
// Declared through MethodEntry, the signature every method shares.
MethodEntry runModelMethod;

}  // namespace powell
