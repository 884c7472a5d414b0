// tonal_systemi_voices: base voices for the software and emulated outputs.
//
// The system fills its software output with one voice per software channel
// and its emulated output with one per channel. Until the software and
// emulated voices exist these are base voices, which never play; the pools
// and their counts are real, so everything that asks an output for its voices
// already sees the right numbers.
#include "External/Src/Tonal/src/tonal_channel_real.h"
#include "External/Src/Tonal/src/tonal_channelpool.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_systemi.h"

#include <new>

namespace Tonal {

namespace {

struct VoiceBlock {
    int count;
    RealChannel voice[1];
};

} // namespace

int systemMakeBaseVoices(SystemI* system, Output* output, int count, ChannelPool** pool, void** voices) {
    if (!pool || !voices || count < 0)
        return TONAL_ERR_INVALID_PARAM;
    *pool = nullptr;
    *voices = nullptr;
    if (!count)
        return TONAL_OK;
    void* memory = TONAL_Memory_Calloc(sizeof(ChannelPool));
    if (!memory)
        return TONAL_ERR_MEMORY;
    ChannelPool* p = new (memory) ChannelPool;
    if (p->init(system, output, count) != TONAL_OK) {
        p->release();
        return TONAL_ERR_MEMORY;
    }
    void* block = TONAL_Memory_Calloc((unsigned int)(sizeof(VoiceBlock) + (size_t)(count - 1) * sizeof(RealChannel)));
    if (!block) {
        p->release();
        return TONAL_ERR_MEMORY;
    }
    VoiceBlock* b = (VoiceBlock*)block;
    b->count = count;
    for (int i = 0; i < count; ++i) {
        RealChannel* voice = new (&b->voice[i]) RealChannel;
        p->setVoice(i, voice, nullptr);
    }
    *pool = p;
    *voices = b;
    return TONAL_OK;
}

void systemFreeBaseVoices(ChannelPool** pool, void** voices) {
    if (pool && *pool) {
        (*pool)->release();
        *pool = nullptr;
    }
    if (voices && *voices) {
        VoiceBlock* b = (VoiceBlock*)*voices;
        for (int i = 0; i < b->count; ++i)
            b->voice[i].~RealChannel();
        TONAL_Memory_Free(b);
        *voices = nullptr;
    }
}

} // namespace Tonal
