// RtlMathRotate: turning a vector about an axis, apart from RtlMath.h so that the few
// callers (the environment's viewer light, the in-game view) do not make every user
// of the maths module build again.
#pragma once

#include "Base/Rtl/RtlMath.h"

// u turned by angle about the unit axis k:
// out = u cos angle + (u × k) sin angle + k (k · u)(1 − cos angle); out may be u.
void MathVec3RotateAxis(MathVec3* out, const MathVec3& u, const MathVec3& k, float angle);
