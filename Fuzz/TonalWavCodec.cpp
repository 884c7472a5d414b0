// Fuzz target for the WAV codec: the input is a WAV file in memory, opened
// either as a sample (decoded whole) or open-only, then read to its end and
// sought to positions taken from the file's own last bytes, each seek followed
// by a read. No input may crash, read outside a buffer, divide by zero or
// leak: a refused file leaves no sound and no memory, an accepted one gives
// every byte back when released, and no compression manager stream stays open.
#include "External/Src/Tonal/src/tonal_codec.h"
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzTonal.h"
#include "Platform/Acm/PlatAcm.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Tonal;

namespace {

void readSome(Codec* codec, unsigned int limit) {
    unsigned char buffer[4096];
    unsigned int total = 0;
    while (total < limit) {
        unsigned int got = 0;
        const int result = codec->read(buffer, sizeof(buffer), &got);
        FuzzCheck(got <= sizeof(buffer));
        total += got;
        if (result != TONAL_OK || got == 0)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12 || size > (1u << 20))
        return 0;
    SystemI* sys = FuzzTonalSystem();
    const std::vector<uint8_t> file(data, data + size);
    CreateSoundExInfo ex;
    memset(&ex, 0, sizeof(ex));
    ex.size = (int)sizeof(ex);
    ex.length = (unsigned int)file.size();
    // The last byte chooses between a whole sample and an open-only sound.
    const bool openOnly = (data[size - 1] & 1) != 0;
    const unsigned int mode = TONAL_MODE_SOFTWARE | 0x800u | (openOnly ? 0x2000u : 0u);

    const int before = g_memPool.m_currentBytes;
    SoundI* sound = (SoundI*)0x1;
    const int result = sys->createSound((const char*)file.data(), mode, &ex, &sound);
    if (result != TONAL_OK) {
        FuzzCheck(sound == nullptr);
        FuzzCheck(g_memPool.m_currentBytes == before);
        FuzzCheck(acmOpenStreamCount() == 0);
        return 0;
    }
    FuzzCheck(sound != nullptr);
    if (openOnly && sound->m_codec && sound->m_codec->m_file) {
        Codec* codec = sound->m_codec;
        readSome(codec, 1u << 22);
        for (size_t i = 0; i < 3; ++i) {
            uint32_t position = 0;
            memcpy(&position, data + size - 4 - 4 * i, 4);
            if (sound->m_length && sound->m_length != 0xFFFFFFFFu)
                position %= sound->m_length + 16;
            codec->setPosition(0, position, TONAL_CODEC_TIMEUNIT_PCM);
            readSome(codec, 8192);
            codec->setPosition(0, position, TONAL_CODEC_TIMEUNIT_RAWBYTES);
            readSome(codec, 8192);
        }
    }
    FuzzCheck(sound->release(true) == TONAL_OK);
    FuzzCheck(g_memPool.m_currentBytes == before);
    FuzzCheck(acmOpenStreamCount() == 0);
    return 0;
}
