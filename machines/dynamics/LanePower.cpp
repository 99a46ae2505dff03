// exactPower out of line for the lanes the vectorised fast path leaves
// undecided, built for the baseline processor so that the wide loops and the
// narrow ones share it safely.
#include "ExactPower.h"
#include "GainRun.h"

float dynamics::lanePower(float x, float y) { return exactPower(x, y); }
