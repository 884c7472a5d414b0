// tonal_output_winmm: the output that plays through the multimedia wave-out
// interface.
//
// "TONAL WinMM Output" (type 7, polled): one looping buffer of (block length
// x block count) samples under a single wave header that the device plays
// over and over; the engine's mixer thread writes the mix ahead of the play
// position through the ring lock. The device's play position is a 32-bit
// byte count that wraps; it is extended to 64 bits across wraps, so the block
// the mixer computes never jumps (the count is read many times a second).
//
// Its record on the state record's plug-in data is made by `init` and freed by
// `close`, which undoes only what was done and may run twice.
#pragma once

#include "External/Src/Tonal/src/tonal_output.h"

namespace Tonal {

const OutputDescription* outputWinMMDescription();

} // namespace Tonal
