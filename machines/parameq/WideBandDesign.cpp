// Compiled with -mavx: the band designs in the VEX encoding. The sine code is
// taken into this file's anonymous namespace, so that its inline functions
// (the cold slow path is never inlined) are this file's own and the linker
// cannot pick their AVX copies for the rest of the program.
#include <bit>
#include <cmath>
#include <cstdint>

#include "BandDesign.h"
#include "CpuFeatures.h"

namespace {
#include "SinCosDouble.h"
}  // namespace

#include "BandDesignBodies.h"

BandDesign const *wideBandDesigns() { return designs; }

bool wideBandDesignsAvailable() { return cpu::avx(); }
