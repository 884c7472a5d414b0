// tonal_output_nosound: the clock-driven no-sound output (see
// tonal_output_nosound.h).
#include "External/Src/Tonal/src/tonal_output_nosound.h"

#include "External/Src/Tonal/src/tonal_dspi.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_os.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <string.h>

namespace Tonal {

namespace {

// Presents a ring buffer as a sound card whose play cursor follows the clock. The description at
// the end hands these functions to the output layer as callbacks, and they share one instance kept
// in the state's pluginData. init allocates that instance and its ring, getPosition turns elapsed
// time into a cursor within the ring, lock gives access to the ring's memory, and closeOutput
// frees both. getPosition and lock need a successful init first and refuse to work without an
// instance.
struct NoSoundInstance {
    unsigned char* ring;
    unsigned int ringBytes;
    unsigned int ringSamples;
    unsigned int rate;
    uint32_t lastMs;  // the clock at the previous look
    uint64_t totalMs; // elapsed since init
};

NoSoundInstance* instanceOf(OutputState* state) {
    return state ? (NoSoundInstance*)state->pluginData : nullptr;
}

int getDriverName(OutputState*, int, char* name, int nameLength) {
    dspCopyText(name, "NoSound Driver", nameLength);
    return TONAL_OK;
}

// Clearing pluginData makes a second close harmless, and it lets init call this first whether or
// not an instance exists.
int closeOutput(OutputState* state) {
    NoSoundInstance* instance = instanceOf(state);
    if (!instance)
        return TONAL_OK;
    if (instance->ring)
        TONAL_Memory_Free(instance->ring);
    TONAL_Memory_Free(instance);
    state->pluginData = nullptr;
    return TONAL_OK;
}

int init(OutputState* state, int, unsigned int, int* rate, int channels, int* format, int blockLength, int blockCount,
         void*) {
    // Bad arguments are turned away before the close below, so they leave a running instance as it
    // was. Any later failure has already dropped the old instance and leaves none.
    if (!state || !rate || !format || blockLength <= 0 || blockCount <= 0 || channels <= 0)
        return TONAL_ERR_INVALID_PARAM;
    closeOutput(state);
    // The product is taken in 64 bits because two int factors can exceed 32 bits. Blocks of 1024
    // samples times 4 blocks give a ring of 4096 samples.
    const uint64_t samples = (uint64_t)blockLength * (uint64_t)blockCount;
    unsigned int bytes = 0;
    int result;
    if (samples > 0xFFFFFFFFu)
        return TONAL_ERR_MEMORY;
    if ((result = SystemI::samplesToBytes((unsigned int)samples, channels, *format, &bytes)) != TONAL_OK)
        return result;
    NoSoundInstance* instance = (NoSoundInstance*)TONAL_Memory_Calloc(sizeof(NoSoundInstance));
    if (!instance)
        return TONAL_ERR_MEMORY;
    instance->ring = bytes ? (unsigned char*)TONAL_Memory_Calloc(bytes) : nullptr;
    // A ring of zero bytes ends here as well, so a stored instance has real memory behind it.
    if (!instance->ring) {
        TONAL_Memory_Free(instance);
        return TONAL_ERR_MEMORY;
    }
    instance->ringBytes = bytes;
    instance->ringSamples = (unsigned int)samples;
    // A rate of zero or less is stored as 0, which keeps the position at 0.
    instance->rate = *rate > 0 ? (unsigned int)*rate : 0;
    timeMilliseconds(&instance->lastMs);
    instance->totalMs = 0;
    // The instance is published last, so the other callbacks see either a complete one or none.
    state->pluginData = instance;
    return TONAL_OK;
}

int getPosition(OutputState* state, unsigned int* position) {
    NoSoundInstance* instance = instanceOf(state);
    if (!instance || !position)
        return TONAL_ERR_INVALID_PARAM;
    uint32_t now = 0;
    timeMilliseconds(&now);
    // Unsigned subtraction survives the wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x00000010 it
    // gives 32 ms. This holds while two calls are less than 2^32 ms apart. The position below is
    // computed from the whole total, so its rounding does not add up: 1500 ms at 48000 Hz is 72000
    // samples, which in a ring of 4096 is position 2368. The ring length cannot be 0 here, because
    // init demands positive block sizes.
    instance->totalMs += (uint32_t)(now - instance->lastMs);
    instance->lastMs = now;
    // Modulo the ring, so the block the mixing pass computes never jumps.
    *position = (unsigned int)((uint64_t)instance->rate * instance->totalMs / 1000 % instance->ringSamples);
    return TONAL_OK;
}

int lock(OutputState* state, unsigned int offset, unsigned int length, void** ptr1, void** ptr2, unsigned int* len1,
         unsigned int* len2) {
    NoSoundInstance* instance = instanceOf(state);
    if (!instance)
        return TONAL_ERR_INVALID_PARAM;
    return outputRingLock(instance->ring, instance->ringBytes, offset, length, ptr1, ptr2, len1, len2);
}

OutputDescription makeDescription() {
    OutputDescription d;
    memset(&d, 0, sizeof(d));
    d.name = "TONAL NoSound Output";
    d.version = 0x10100;
    d.polled = 1;
    d.getDriverCount = outputSingleDriverCount;
    d.getDriverName = getDriverName;
    d.getDriverCaps = outputSoftwareDriverCaps;
    d.init = init;
    d.close = closeOutput;
    d.getPosition = getPosition;
    d.lock = lock;
    d.outputType = TONAL_OUTPUTTYPE_NOSOUND;
    return d;
}

} // namespace

const OutputDescription* outputNoSoundDescription() {
    static const OutputDescription s_description = makeDescription();
    return &s_description;
}

} // namespace Tonal
