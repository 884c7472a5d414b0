// tonal_dsp_soundcard: the unit at the head of the DSP network.
//
// The soundcard unit mixes its inputs in 32-bit float like any filter and
// hands the output its block in the output's sample format: with a float
// output the mix lands straight in the output's buffer; otherwise it is mixed
// into the unit's conversion buffer and converted once per block. Every block
// it hands over has the output's channel count, silent blocks included.
#pragma once

#include "External/Src/Tonal/src/tonal_dsp_filter.h"

namespace Tonal {

class DSPSoundCard : public DSPFilter {
public:
    DSPSoundCard();
    ~DSPSoundCard() override;

    int execute(float* in, float** out, unsigned int* length, int channels, int* outChannels, int speakerMode) override;
    int allocate(const DSPDescription* description) override;
    int release(bool freeMemory) override;

    float* m_conversionBuffer; // 16-byte aligned; null for a float output
    void* m_conversionMemory;
    unsigned int m_conversions; // blocks converted (diagnostics)
};

} // namespace Tonal
