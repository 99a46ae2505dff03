/*
 * Instantiates the machine macro with class mi and its description, paramEQInfo.
 */
#include "ParamEQ.h"

ZANDRIK_MACHINE(mi, paramEQInfo)
