// tonal_dsp_echo: the "TONAL Echo" unit (type 6): every channel delayed by the
// same time through a 16-bit interleaved ring, with a decay per repeat and
// separate dry and wet levels.
//
// The ring holds `channelCount` samples a frame and `delayFrames` frames; it
// is rebuilt under the DSP lock and the network-change lock, so a block never
// sees half a ring. Stored values saturate at 32767 and -32768, so a loud echo
// clips rather than wraps. Without a ring (a failed allocation) or with more
// input channels than it holds, blocks pass through; a channel switched off
// and on again in the speaker mask starts with an empty echo.
#pragma once

#include <stdint.h>

namespace Tonal {

struct DSPEchoState {
    float delay; // ms
    float decay;
    float dryMix;
    float wetMix;
    int maxChannels;
    int16_t* buffer; // channelCount x delayFrames
    unsigned int bufferBytes;
    int position; // frame
    int delayFrames;
    int sampleRate;
    int channelCount;
    uint16_t lastSpeakerMask;
};

} // namespace Tonal
