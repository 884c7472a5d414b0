// tonal_codec: the codec base (caller-first seam) and the default getWaveFormat.
#include "External/Src/Tonal/src/tonal_codec.h"

#include <string.h>

namespace Tonal {

Codec::Codec() : m_codecType(0) {
    memset(&m_state, 0, sizeof(m_state));
    memset(&m_description, 0, sizeof(m_description));
    m_description.link.initNode();
}

int codecDefaultGetWaveFormat(CodecState* state, int index, WaveFormat* format) {
    if (!state || !format)
        return TONAL_ERR_INVALID_PARAM;
    if (!state->waveFormat)
        return TONAL_ERR_INTERNAL;
    // A single sound (no sub-sounds) has exactly one record, index 0.
    int records = state->numSubsounds > 0 ? state->numSubsounds : 1;
    if (index < 0 || index >= records)
        return TONAL_ERR_INVALID_PARAM;
    *format = state->waveFormat[index];
    return TONAL_OK;
}

} // namespace Tonal
