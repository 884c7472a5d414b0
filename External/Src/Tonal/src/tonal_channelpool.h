// tonal_channelpool: the voices of one output.
//
// The software output, a hardware output and the emulated output each own a
// `ChannelPool`; the system asks it for free voices when a sound starts. The
// voices themselves are made by the owning output (makeVoicePool for an
// array of one kind) and handed over with `setVoice`. A walk for free voices either takes all it was asked for or
// gives back every voice it took, so a failed request leaves the pool as it
// was. No locks: callers serialise (the system's locks for voices).
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_memory.h"

#include <new>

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

// Undoes makeVoicePool: the pool closes every voice it was given, then the
// voices' memory goes. Either pointer may be null; both are null afterwards.
template <typename Voice>
void freeVoicePool(ChannelPool** pool, Voice** voices, int count) {
    if (*pool) {
        (*pool)->release();
        *pool = nullptr;
    }
    if (*voices) {
        for (int i = 0; i < count; ++i)
            (*voices)[i].~Voice();
        TONAL_Memory_Free(*voices);
        *voices = nullptr;
    }
}

// The pool an output owns and `count` (at least 1) voices of its kind in one
// block, each handed to the pool with `groupUnit`. All or nothing: 42 when
// memory runs out, else the first failing setVoice, with both outs null.
template <typename Voice>
int makeVoicePool(SystemI* system, Output* output, int count, DSPI* groupUnit, ChannelPool** pool, Voice** voices) {
    *pool = nullptr;
    *voices = nullptr;
    void* memory = TONAL_Memory_Calloc(sizeof(ChannelPool));
    if (!memory)
        return TONAL_ERR_MEMORY;
    ChannelPool* made = new (memory) ChannelPool;
    if (made->init(system, output, count) != TONAL_OK) {
        made->release();
        return TONAL_ERR_MEMORY;
    }
    Voice* block = (Voice*)TONAL_Memory_Calloc((unsigned int)(sizeof(Voice) * (size_t)count));
    if (!block) {
        made->release();
        return TONAL_ERR_MEMORY;
    }
    for (int i = 0; i < count; ++i)
        new (&block[i]) Voice;
    for (int i = 0; i < count; ++i) {
        int result = made->setVoice(i, &block[i], groupUnit);
        if (result != TONAL_OK) {
            freeVoicePool(&made, &block, count);
            return result;
        }
    }
    *pool = made;
    *voices = block;
    return TONAL_OK;
}

} // namespace Tonal
