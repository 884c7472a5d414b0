// tonal_dsp_modulated: the chorus's and the flange's ring (see tonal_dsp_modulated.h).
#include "External/Src/Tonal/src/tonal_dsp_modulated.h"

#include "External/Src/Tonal/src/tonal_dsp_effect.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

// Allocation happens once for the longest delay, while the length in use changes later without
// touching the memory. Creation sets the rate and the ring before applying the defaults; retuning
// then picks the frames in use, empties the ring and sets the phase step. The 64-bit sums keep a
// large rate or channel count from wrapping before the size check.
int dspModulatedAllocate(DSPState* state, DSPModulatedRing* ring, int rate, int maxMs) {
    SystemI* system = state->instance->m_system;
    int outputChannels = 0, maxInput = 0;
    int result = system ? system->getSoftwareFormat(nullptr, nullptr, &outputChannels, &maxInput, nullptr, nullptr)
                        : TONAL_ERR_UNINITIALIZED;
    if (result != TONAL_OK)
        return result;
    // Blocks come with up to the maximum input channels, whatever the output has.
    const uint64_t channels = (uint64_t)(outputChannels > maxInput ? outputChannels : maxInput);
    const uint64_t frames = (uint64_t)(((int64_t)rate * maxMs) / 1000);
    // Two channels at 48,000 Hz for 100 ms need 2 x 4,800 x 2 + 1024 = 20,224 bytes; the extra
    // 1024 leave room for the guard frame.
    const uint64_t bytes = channels * frames * sizeof(int16_t) + 1024;
    if (bytes > 0x7FFFFFFFu)
        return TONAL_ERR_MEMORY;
    ring->buffer = (int16_t*)TONAL_Memory_Calloc((unsigned int)bytes);
    if (!ring->buffer)
        return TONAL_ERR_MEMORY;
    ring->bytes = (unsigned int)bytes;
    return TONAL_OK;
}

void dspModulatedFree(DSPModulatedRing* ring) {
    if (ring->buffer)
        TONAL_Memory_Free(ring->buffer);
    ring->buffer = nullptr;
    ring->bytes = 0;
}

void dspModulatedReset(DSPModulatedRing* ring) {
    ring->position = 0;
    if (ring->buffer)
        memset(ring->buffer, 0, ring->bytes);
}

int dspModulatedCreate(DSPState* state, int maxMs) {
    dspEffectEnter(state);
    DSPModulated* m = dspEffectOf<DSPModulated>(state);
    dspFillCosTable(m->cosTable);
    // Needed before the defaults, since `dspModulatedRetune` divides by this rate.
    int result = dspEffectRate(state, &m->sampleRate);
    if (result == TONAL_OK)
        result = dspModulatedAllocate(state, &m->ring, m->sampleRate, maxMs);
    if (result != TONAL_OK)
        return result;
    m->phase = 0.0f;
    return dspEffectDefaults(state);
}

void dspModulatedRetune(DSPModulated* m, bool changed, int frames, float rate) {
    if (changed || m->ring.frames == 0) {
        // `dspModulatedRead` takes a remainder by this count, so it must not be 0.
        m->ring.frames = frames < 4 ? 4 : frames;
        dspModulatedReset(&m->ring);
    }
    m->phaseStep = rate / (float)m->sampleRate;
}

int dspModulatedResetUnit(DSPState* state) {
    // The phase is left running; only the ring starts afresh.
    dspModulatedReset(&dspEffectOf<DSPModulated>(state)->ring);
    return TONAL_OK;
}

int dspModulatedReleaseUnit(DSPState* state) {
    dspModulatedFree(&dspEffectOf<DSPModulated>(state)->ring);
    return TONAL_OK;
}

} // namespace Tonal
