// Zandrik Expander: the dynamics machine with the expander's gain law.
#include "DynamicsMachine.h"

using mi = DynamicsMachine<expanderLaw>;
ZANDRIK_MACHINE(mi, mi::info)
