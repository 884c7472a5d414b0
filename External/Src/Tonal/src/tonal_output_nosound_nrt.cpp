// tonal_output_nosound_nrt: the update-driven no-sound output (see
// tonal_output_nosound_nrt.h).
#include "External/Src/Tonal/src/tonal_output_nosound_nrt.h"

#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Mixes one block per system update into a private buffer whose content is then ignored. init
// sizes the buffer from the system's own software format and stores it with its length in the
// state's pluginData. Each update passes that buffer to the state's readFromMixer, so the caller's
// update rate alone sets the pace and no clock is read. closeOutput frees the buffer, and update
// reports an uninitialised output until init has succeeded.
struct NoSoundNRTInstance {
    void* block;
    unsigned int blockLength; // samples
};

NoSoundNRTInstance* instanceOf(OutputState* state) {
    return state ? (NoSoundNRTInstance*)state->pluginData : nullptr;
}

int getDriverName(OutputState*, int, char* name, int nameLength) {
    dspCopyText(name, "NoSound Driver", nameLength);
    return TONAL_OK;
}

// Safe to repeat, since pluginData is null after the first call; init relies on this to drop an
// earlier instance.
int closeOutput(OutputState* state) {
    NoSoundNRTInstance* instance = instanceOf(state);
    if (!instance)
        return TONAL_OK;
    if (instance->block)
        TONAL_Memory_Free(instance->block);
    TONAL_Memory_Free(instance);
    state->pluginData = nullptr;
    return TONAL_OK;
}

int init(OutputState* state, int, unsigned int, int*, int, int*, int blockLength, int, void*) {
    // The system pointer is checked because the format is read from it below; the rate, channel
    // and format arguments of this callback are not used.
    if (!state || !state->output || !state->output->m_system || blockLength <= 0)
        return TONAL_ERR_INVALID_PARAM;
    closeOutput(state);
    // Both start at 0 so that they hold defined values whatever the query does, as its result is
    // not looked at.
    int format = 0, channels = 0;
    state->output->m_system->getSoftwareFormat(nullptr, &format, &channels, nullptr, nullptr, nullptr);
    unsigned int bytes = 0;
    int result = SystemI::samplesToBytes((unsigned int)blockLength, channels, format, &bytes);
    if (result != TONAL_OK)
        return result;
    NoSoundNRTInstance* instance = (NoSoundNRTInstance*)TONAL_Memory_Calloc(sizeof(NoSoundNRTInstance));
    if (!instance)
        return TONAL_ERR_MEMORY;
    instance->block = bytes ? TONAL_Memory_Calloc(bytes) : nullptr;
    // A block size of zero bytes is reported as a memory error too, so update can count on a
    // non-null block.
    if (!instance->block) {
        TONAL_Memory_Free(instance);
        return TONAL_ERR_MEMORY;
    }
    instance->blockLength = (unsigned int)blockLength;
    // Stored only when complete; each failure above leaves the state without an instance.
    state->pluginData = instance;
    return TONAL_OK;
}

int update(OutputState* state) {
    NoSoundNRTInstance* instance = instanceOf(state);
    if (!instance)
        return TONAL_ERR_UNINITIALIZED;
    // Nothing listens: the result of the mix does not matter.
    state->readFromMixer(state, instance->block, instance->blockLength);
    return TONAL_OK;
}

OutputDescription makeDescription() {
    OutputDescription d;
    // Callbacks that are not assigned below stay null, among them the position and ring lock
    // callbacks, which this output does not provide.
    memset(&d, 0, sizeof(d));
    d.name = "TONAL NoSound Output - Non real-time";
    d.version = 0x10100;
    d.polled = 0;
    d.getDriverCount = outputSingleDriverCount;
    d.getDriverName = getDriverName;
    d.getDriverCaps = outputSoftwareDriverCaps;
    d.init = init;
    d.close = closeOutput;
    d.update = update;
    d.outputType = TONAL_OUTPUTTYPE_NOSOUND_NRT;
    return d;
}

} // namespace

const OutputDescription* outputNoSoundNRTDescription() {
    // Built on the first call and kept for the life of the program, so callers may hold the
    // pointer and get the same one every time.
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

} // namespace Tonal
