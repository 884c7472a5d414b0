// tonal_output_nosound_nrt: the non-real-time output that plays to no device.
//
// "TONAL NoSound Output - Non real-time" (type 4) mixes exactly one block at
// every system update into a buffer of its own and drops it, so a program
// drives the mix as fast or as slow as it updates.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

const OutputDescription* outputNoSoundNRTDescription();

} // namespace Tonal
