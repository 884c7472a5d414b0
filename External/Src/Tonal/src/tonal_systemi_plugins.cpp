// tonal_systemi_plugins: the built-in plug-in list a system registers on its
// first output selection.
//
// The order of the list is the order outputs are searched by type and codecs
// are tried on a file. Registration is all or nothing: a failure part way (out of memory) removes
// what the call added, so the next output selection registers the list once.
#include "External/Src/Tonal/posix/src/tonal_output_asio.h"
#include "External/Src/Tonal/posix/src/tonal_output_dsound.h"
#include "External/Src/Tonal/posix/src/tonal_output_openal.h"
#include "External/Src/Tonal/posix/src/tonal_output_wasapi.h"
#include "External/Src/Tonal/posix/src/tonal_output_winmm.h"
#include "External/Src/Tonal/src/tonal_codec_raw.h"
#include "External/Src/Tonal/src/tonal_codec_tag.h"
#include "External/Src/Tonal/src/tonal_codec_user.h"
#include "External/Src/Tonal/src/tonal_codec_wav.h"
#include "External/Src/Tonal/src/tonal_dsp_builtin.h"
#include "External/Src/Tonal/src/tonal_output_nosound.h"
#include "External/Src/Tonal/src/tonal_output_nosound_nrt.h"
#include "External/Src/Tonal/src/tonal_output_wavwriter_nrt.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

int SystemI::registerBuiltInPlugins() {
    if (m_pluginsRegistered)
        return TONAL_OK;
    int result;
    const bool madeFactory = !m_pluginFactory;
    if (madeFactory) {
        if ((result = PluginFactory::create(&m_pluginFactory)) != TONAL_OK)
            return result;
        m_pluginFactory->setSystem(this);
        m_pluginFactory->setPluginPath("");
    }
    // All or nothing: a failure part way removes what this call added, so a
    // later call starts from the same lists and registers nothing twice.
    int outputsBefore = 0, codecsBefore = 0, dspsBefore = 0;
    m_pluginFactory->getOutputCount(&outputsBefore);
    m_pluginFactory->getCodecCount(&codecsBefore);
    m_pluginFactory->getDSPCount(&dspsBefore);
    result = registerBuiltInList();
    if (result == TONAL_OK) {
        m_pluginsRegistered = true;
        return TONAL_OK;
    }
    if (madeFactory) {
        m_pluginFactory->release();
        m_pluginFactory = nullptr;
    } else {
        int count = 0;
        while (m_pluginFactory->getOutputCount(&count) == TONAL_OK && count > outputsBefore)
            m_pluginFactory->unregister(TONAL_PLUGINTYPE_OUTPUT, count - 1);
        while (m_pluginFactory->getCodecCount(&count) == TONAL_OK && count > codecsBefore)
            m_pluginFactory->unregister(TONAL_PLUGINTYPE_CODEC, count - 1);
        while (m_pluginFactory->getDSPCount(&count) == TONAL_OK && count > dspsBefore)
            m_pluginFactory->unregister(TONAL_PLUGINTYPE_DSP, count - 1);
    }
    m_wavCodecIndex = -1;
    return result;
}

int SystemI::registerBuiltInList() {
    int result;
    // One output a line.
    // clang-format off
    const OutputDescription outputs[] = {
        *outputDSoundDescription(),
        *outputWinMMDescription(),
        *outputWASAPIDescription(),
        *outputASIODescription(),
        *outputOpenALDescription(),
        *outputWavWriterDescription(),
        *outputNoSoundDescription(),
        *outputNoSoundNRTDescription(),
    };
    // clang-format on
    int kind = 0, index = 0;
    for (const OutputDescription& d : outputs)
        if ((result = m_pluginFactory->registerOutput(&d, &kind, &index)) != TONAL_OK)
            return result;
    if ((result = m_pluginFactory->registerCodec(codecTagReaderDescription(), &kind, &index)) != TONAL_OK ||
        (result = m_pluginFactory->registerCodec(codecWavDescription(), &kind, &m_wavCodecIndex)) != TONAL_OK ||
        (result = m_pluginFactory->registerCodec(codecRawDescription(), &kind, &index)) != TONAL_OK)
        return result;
    // The built-in effect units, in their own order.
    for (int i = 0; i < TONAL_DSP_BUILTIN_COUNT; ++i)
        if ((result = m_pluginFactory->registerDSP(dspBuiltInDescription(i), &kind, &index)) != TONAL_OK)
            return result;
    return m_pluginFactory->registerCodec(codecUserDescription(), &kind, &index);
}

} // namespace Tonal
