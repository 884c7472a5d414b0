// tonal_plugin: the base of every plug-in object and sample format conversion.
//
// `Plugin` is what outputs, codecs and DSP units share: a list link, linked to
// itself at construction, and the engine's global state. `convertSamples`
// converts interleaved samples between the engine's sample formats with
// truncation toward zero and saturation; with strides it converts one channel of
// an interleaved buffer. Float to 16-bit runs through an SSE kernel when the
// processor has SSE, which gives exactly the values of the scalar form.
#pragma once

#include "External/Src/Tonal/src/tonal_globals.h"
#include "External/Src/Tonal/src/tonal_linkedlist.h"

#include <stdint.h>

namespace Tonal {

enum SoundFormat : int {
    TONAL_SOUND_FORMAT_NONE = 0,
    TONAL_SOUND_FORMAT_PCM8 = 1,
    TONAL_SOUND_FORMAT_PCM16 = 2,
    TONAL_SOUND_FORMAT_PCM24 = 3,
    TONAL_SOUND_FORMAT_PCM32 = 4,
    TONAL_SOUND_FORMAT_PCMFLOAT = 5,
};

class Plugin {
public:
    Plugin();
    // Frees the object through the engine's memory manager.
    virtual int release();

    LinkedListNode m_node;
    EngineGlobals* m_globals;
};

// Converts `count` samples. Strides are distances between successive samples,
// in samples. `scale` multiplies every value, whatever the source format.
// Neither side float: 15. Unknown formats: nothing converted, 0.
int convertSamples(void* out, const void* in, int outFormat, int inFormat, unsigned int count, unsigned int outStride,
                   unsigned int inStride, float scale);

// The float to 16-bit kernel: each sample times `scale`, truncated toward zero
// and saturated to -32768..32767 (NaN gives 0). The SSE form handles four
// samples a step; both forms give the same values.
void convertFloatToPCM16Scalar(int16_t* out, const float* in, unsigned int count, unsigned int outStride,
                               unsigned int inStride, float scale);
void convertFloatToPCM16SSE(int16_t* out, const float* in, unsigned int count, unsigned int outStride,
                            unsigned int inStride, float scale);

} // namespace Tonal
