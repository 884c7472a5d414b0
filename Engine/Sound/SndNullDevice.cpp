// SndNullDevice: the device that is current whenever sound is off.
//
// Every operation does nothing and answers 0 or false (no buffer, no voices, never
// failed, Init false), but the two names; the sound system never opens it and creates
// no sound behind the handles it returns while it is current.
#include "Engine/Sound/SndLocal.h"

namespace {
CSndNullDevice s_nullDevice;
} // namespace

SoundDevice* SndNullDevice() {
    return &s_nullDevice;
}
