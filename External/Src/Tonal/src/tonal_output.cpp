// tonal_output: the output objects (caller-first seam; see tonal_output.h).
#include "External/Src/Tonal/src/tonal_output.h"

#include <string.h>

namespace Tonal {

Output::Output() : m_system(nullptr) {
    m_state.pluginData = nullptr;
    m_state.readFromMixer = readFromMixer;
    memset(&m_description, 0, sizeof(m_description));
    m_description.link.initNode();
}

int Output::readFromMixer(OutputState*, void*, unsigned int) {
    return TONAL_ERR_INVALID_PARAM;
}

} // namespace Tonal
