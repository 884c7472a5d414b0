// tonal_output_software: the software output (see tonal_output_software.h).
#include "External/Src/Tonal/src/tonal_output_software.h"

#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

int everySoundSixteen(OutputState*, unsigned int, int) {
    return 16;
}

OutputDescription makeDescription() {
    OutputDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL Software Output";
    d.version = 0x10100;
    d.polled = 0;
    d.outputType = TONAL_OUTPUTTYPE_SOFTWARE;
    d.objectSize = (intptr_t)sizeof(OutputSoftware);
    d.maxSampleChannels = everySoundSixteen;
    return d;
}

} // namespace

const OutputDescription* outputSoftwareDescription() {
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

OutputSoftware::OutputSoftware() : m_channels(nullptr) {
    m_description = *outputSoftwareDescription();
    m_description.link.initNode();
}

int OutputSoftware::initChannels(int count) {
    if (!m_system)
        return TONAL_ERR_UNINITIALIZED;
    if (count < 0)
        return TONAL_ERR_INVALID_PARAM;
    if (m_channelPool)
        return TONAL_ERR_INITIALIZED;
    // Base voices stand in until the software voices exist.
    int result = systemMakeBaseVoices(m_system, this, count, &m_channelPool, &m_channels);
    m_channelPool3D = m_channelPool;
    return result;
}

OutputSoftware::~OutputSoftware() {
    m_channelPool3D = nullptr;
    systemFreeBaseVoices(&m_channelPool, &m_channels);
}

int softwareSampleLayout(int format, int channels, unsigned int lengthSamples, unsigned int lengthBytes,
                         unsigned int* dataBytes, unsigned int* marginBytes) {
    if (!dataBytes || !marginBytes)
        return TONAL_ERR_INVALID_PARAM;
    if (format == 7 || format == 9 || format == 10) {
        *dataBytes = lengthBytes;
        *marginBytes = 0;
        return TONAL_OK;
    }
    int result = SystemI::samplesToBytes(lengthSamples, channels, format, dataBytes);
    if (result != TONAL_OK)
        return result;
    return SystemI::samplesToBytes(4, channels, format, marginBytes);
}

} // namespace Tonal
