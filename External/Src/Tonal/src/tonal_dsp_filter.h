// tonal_dsp_filter: the unit that mixes its inputs, and its history ring.
//
// `DSPFilter::read` walks the unit's inputs in list order, reads each active
// one, passes a single plain input through without a copy, mixes the others
// through their connections into the buffer of the unit's depth, runs the
// unit's read callback on the result and keeps the last output in the history
// ring when one is started. A unit read a second time in one pass (it has more
// than one output) answers from its own buffer without running again.
//
// The codec, soundcard and resampler units build on it (tonal_dsp_codec.h,
// tonal_dsp_soundcard.h, tonal_dsp_resampler.h).
#pragma once

#include "External/Src/Tonal/src/tonal_dspi.h"

namespace Tonal {

class DSPFilter : public DSPI {
public:
    DSPFilter();

    int read(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode) override;
    int release(bool freeMemory) override;

    // Starts (or restarts with a new length) the ring of the unit's last
    // `length` output frames.
    int startHistory(unsigned int length);
    int getHistory(float** buffer, unsigned int* position, unsigned int* length);

    float* m_history;
    unsigned int m_historyPosition; // frames
    unsigned int m_historyLength;   // frames
    int m_cachedChannels;           // channels of the result kept in the own buffer
};

} // namespace Tonal
