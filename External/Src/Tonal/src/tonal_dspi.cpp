// tonal_dspi: the DSP unit base (caller-first seam; see tonal_dspi.h).
#include "External/Src/Tonal/src/tonal_dspi.h"

#include <string.h>

namespace Tonal {

DSPI::DSPI()
    : m_system(nullptr), m_globals(gGlobal), m_vstInfo(nullptr), m_winampInfo(nullptr), m_periodicNode(nullptr) {
    m_node.initNode();
    m_node.data = this;
    m_state.instance = this;
    m_state.pluginData = nullptr;
    m_state.speakerMask = 0xFFFF;
    memset(&m_description, 0, sizeof(m_description));
    m_description.link.initNode();
}

DSPI::~DSPI() {}

int DSPI::alloc(const DSPDescription* description) {
    if (!description)
        return TONAL_ERR_INVALID_PARAM;
    m_description = *description;
    m_description.link.initNode();
    return TONAL_OK;
}

} // namespace Tonal
