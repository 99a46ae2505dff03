/*
 * Hands the class mi and its info record to ZANDRIK_MACHINE.
 */
#include "ParamEQLin.h"

ZANDRIK_MACHINE(mi, paramEQLinInfo)
