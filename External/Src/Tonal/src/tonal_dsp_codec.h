// tonal_dsp_codec: the codec unit, a resampler fed by a decoder.
//
// `DSPCodec` is a `DSPResampler` whose description's read callback decodes
// the next block of a stream (its codec and memory file come with the stream
// objects). The owner may make the unit itself with room for the ring after
// it (`m_ringInline`), so a stream costs one allocation. A codec unit takes no
// inputs: `connectInputAndRestart` refuses with 14.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_resampler.h"

namespace Tonal {

// Memory-type bit of a codec unit whose codec kind is 9.
constexpr unsigned int TONAL_MEMORY_CODEC_KIND9 = 0x100000;

class DSPCodec : public DSPResampler {
public:
    DSPCodec();

    int release(bool freeMemory) override;
    int connectInputAndRestart(DSPI* input) override;

    int m_codecKind; // decides the memory type the unit is freed with
};

} // namespace Tonal
