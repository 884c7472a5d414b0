// tonal_dsp_codec: the codec unit (see tonal_dsp_codec.h).
#include "External/Src/Tonal/src/tonal_dsp_codec.h"

#include "External/Src/Tonal/src/tonal_memory.h"

namespace Tonal {

// Adds to the resampler a release that frees the unit under its own memory type.
DSPCodec::DSPCodec() : m_codecKind(0) {}

int DSPCodec::release(bool freeMemory) {
    const int result = DSPResampler::release(false);
    // The base was told not to free, and the flags are read before the destructor ends
    // m_codecKind's life.
    if (freeMemory) {
        const unsigned int flags = m_codecKind == 9 ? TONAL_MEMORY_CODEC_KIND9 : 0;
        this->~DSPCodec();
        TONAL_Memory_FreeType(this, flags);
    }
    return result;
}

int DSPCodec::connectInputAndRestart(DSPI*) {
    return TONAL_ERR_DSP_CONNECTION;
}

} // namespace Tonal
