// Zandrik Compressor: the dynamics machine with the compressor's gain law.
#include "DynamicsMachine.h"

using mi = DynamicsMachine<compressorLaw>;
ZANDRIK_MACHINE(mi, mi::info)
