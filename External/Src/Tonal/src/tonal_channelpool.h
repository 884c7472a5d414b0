// tonal_channelpool: the voices of one output.
//
// The software output, a hardware output and the emulated output each own a
// `ChannelPool`; the system asks it for free voices when a sound starts. The
// voices themselves are made by the owning output and handed over with
// `setVoice`. A walk for free voices either takes all it was asked for or
// gives back every voice it took, so a failed request leaves the pool as it
// was. No locks: callers serialise (the system's locks for voices).
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"

namespace Tonal {

class DSPI;
class Output;
class RealChannel;

class ChannelPool {
public:
    ChannelPool();

    // count < 0, or no memory for the pointer array: 37.
    int init(SystemI* system, Output* output, int count);
    // Closes every voice that is set, frees the array and the pool itself
    // (a pool made with TONAL_Memory_Calloc and placement new).
    int release();
    // Closes every voice and frees the array, leaving the object (for a pool
    // embedded in its owner).
    int releaseVoices();

    // Null voice or index outside the range: 37. Otherwise the voice's `init`
    // result.
    int setVoice(int index, RealChannel* voice, DSPI* groupUnit);
    int getVoice(int index, RealChannel** voice);
    int getCount(int* count);
    int getInUse(int* inUse);

    // index -1: the first `wanted` voices that are neither reserved nor
    // allocated (nor marked, unless allowMarked) and not playing; a short walk
    // gives them all back and answers 10 with *found the number it had. A given
    // index: that voice, playing or not, for wanted 1 only (else 10); out of
    // range 10 with *found 0. *found is written on the walk and on failures.
    int allocate(RealChannel** out, int index, int wanted, int* found, bool allowMarked);

    int m_count;
    int m_inUse; // voices prepared for playback
    SystemI* m_system;
    Output* m_output;
    RealChannel** m_voices;
};

} // namespace Tonal
