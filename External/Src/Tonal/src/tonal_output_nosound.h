// tonal_output_nosound: the real-time output that plays to no device.
//
// "TONAL NoSound Output" (type 2, polled) behaves like a sound card whose
// buffer the clock consumes: its play position advances with the engine's
// millisecond clock through a ring of (block length x block count) samples,
// and the polled output's mixer thread writes the mix into that ring through
// the ring lock. The position is counted from a 64-bit total of elapsed
// milliseconds, built from 32-bit clock differences, so neither the product
// with the rate nor the clock's own wrap makes it jump.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

const OutputDescription* outputNoSoundDescription();

} // namespace Tonal
