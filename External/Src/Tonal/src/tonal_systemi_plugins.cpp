// tonal_systemi_plugins: the built-in plug-in list a system registers on its
// first output selection.
//
// The order of the list is the order outputs are searched by type and codecs
// are tried on a file. Back ends whose code is not part of the engine yet are
// registered as placeholders with their names, types and polled flags: a
// placeholder output has no driver and refuses initialisation with 60, a
// placeholder codec declines every file with 25. Each is replaced by its real
// description when that back end arrives, in the same place of the list.
#include "External/Src/Tonal/src/tonal_output_nosound.h"
#include "External/Src/Tonal/src/tonal_output_nosound_nrt.h"
#include "External/Src/Tonal/src/tonal_output_wavwriter_nrt.h"
#include "External/Src/Tonal/src/tonal_pluginfactory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

int placeholderDriverCount(OutputState*, int* count) {
    if (!count)
        return TONAL_ERR_INVALID_PARAM;
    *count = 0;
    return TONAL_OK;
}

int placeholderInit(OutputState*, int, unsigned int, int*, int, int*, int, int, void*) {
    return TONAL_ERR_OUTPUT_INIT;
}

OutputDescription placeholderOutput(const char* name, int type, bool polled) {
    OutputDescription d;
    memset(&d, 0, sizeof(d));
    d.name = name;
    d.version = 0x10100;
    d.polled = polled ? 1 : 0;
    d.getDriverCount = placeholderDriverCount;
    d.init = placeholderInit;
    d.outputType = type;
    return d;
}

int placeholderOpen(CodecState*, unsigned int, void*) {
    return TONAL_ERR_FORMAT;
}

CodecDescription placeholderCodec(const char* name, int type) {
    CodecDescription d;
    memset(&d, 0, sizeof(d));
    d.name = name;
    d.version = 0x10100;
    d.open = placeholderOpen;
    d.codecType = type;
    return d;
}

} // namespace

int SystemI::registerBuiltInPlugins() {
    int result;
    if (!m_pluginFactory) {
        if ((result = PluginFactory::create(&m_pluginFactory)) != TONAL_OK)
            return result;
        m_pluginFactory->setSystem(this);
        m_pluginFactory->setPluginPath("");
    }
    const OutputDescription outputs[] = {
        placeholderOutput("TONAL DirectSound Output", TONAL_OUTPUTTYPE_DSOUND, true),
        placeholderOutput("TONAL WinMM Output", TONAL_OUTPUTTYPE_WINMM, true),
        placeholderOutput("TONAL WASAPI Output", TONAL_OUTPUTTYPE_WASAPI, false),
        placeholderOutput("TONAL ASIO Output", TONAL_OUTPUTTYPE_ASIO, false),
        placeholderOutput("TONAL OpenAL Output", TONAL_OUTPUTTYPE_OPENAL, false),
        *outputWavWriterDescription(),
        *outputNoSoundDescription(),
        *outputNoSoundNRTDescription(),
    };
    int kind = 0, index = 0;
    for (const OutputDescription& d : outputs)
        if ((result = m_pluginFactory->registerOutput(&d, &kind, &index)) != TONAL_OK)
            return result;
    const CodecDescription tagReader = placeholderCodec("TONAL Tag Reader Codec", 1000);
    const CodecDescription wav = placeholderCodec("TONAL Wav Codec", 20);
    const CodecDescription raw = placeholderCodec("TONAL Raw Codec", 16);
    if ((result = m_pluginFactory->registerCodec(&tagReader, &kind, &index)) != TONAL_OK ||
        (result = m_pluginFactory->registerCodec(&wav, &kind, &m_wavCodecIndex)) != TONAL_OK ||
        (result = m_pluginFactory->registerCodec(&raw, &kind, &index)) != TONAL_OK)
        return result;
    // The effect units take their places here, in the list's order, as they arrive.
    const CodecDescription user = placeholderCodec("TONAL User Reader Codec", 19);
    if ((result = m_pluginFactory->registerCodec(&user, &kind, &index)) != TONAL_OK)
        return result;
    m_pluginsRegistered = true;
    return TONAL_OK;
}

} // namespace Tonal
