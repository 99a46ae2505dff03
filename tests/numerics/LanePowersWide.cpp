// Compiled with -mavx2, as the machines' eight-lane loop is: the only
// translation unit of this test that instantiates the four-lane vectors.
#include "LanePowers.h"

bool wideLanesAvailable() { return __builtin_cpu_supports("avx2"); }

LanePowers wideLanePowers(float const *x, double y) { return lanePowers<powerlanes::Twin<powerlanes::D4>>(x, y); }
