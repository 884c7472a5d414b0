// PostProcPassData: the ten pass records, material data (version 4) kept in the
// program. The bytes are written by the post-processing tests' record writer from
// the programs' source text; its test fails when they drift apart.
#include "Engine/Services/PostProc/PostProcLocal.h"

#include "Engine/Services/PostProc/PostProcPassData.inc"
