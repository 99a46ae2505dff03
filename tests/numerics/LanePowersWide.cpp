// Compiled with -mavx2, as the machines' eight-lane loop is: the only
// translation unit of this test that instantiates the four-lane vectors.
#include "CpuFeatures.h"
#include "LanePowers.h"

bool wideLanesAvailable() { return cpu::avx2(); }

LanePowers wideLanePowers(float const *x, double y) { return lanePowers<powerlanes::Twin<powerlanes::D4>>(x, y); }

LanePowers wideFixedLanePowers(float const *x, powerdetail::FixedPowerTables const &t) {
  return fixedLanePowers<powerlanes::Twin<powerlanes::D4>>(x, t);
}
