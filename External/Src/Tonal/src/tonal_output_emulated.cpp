// tonal_output_emulated: the output of the virtual voices (see
// tonal_output_emulated.h).
#include "External/Src/Tonal/src/tonal_output_emulated.h"

#include "External/Src/Tonal/src/tonal_memory.h"

namespace Tonal {

OutputEmulated::OutputEmulated() : m_voices(nullptr), m_voiceCount(0) {}

OutputEmulated::~OutputEmulated() {
    if (m_voices)
        TONAL_Memory_Free(m_voices);
    m_voices = nullptr;
}

int OutputEmulated::init(int count) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (count == 0)
        return TONAL_OK;
    // The emulated channel and the channel pool are not part of the engine yet.
    return TONAL_ERR_UNSUPPORTED;
}

int OutputEmulated::release() {
    return Output::release();
}

} // namespace Tonal
