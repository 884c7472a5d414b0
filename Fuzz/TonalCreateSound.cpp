// Fuzz target for sound creation from memory: the first three bytes choose the
// channels, the sample format and the mode (copied or played in place,
// looping, 2-D or 3-D, raw PCM or every codec in turn); the rest is the data.
// No input may crash or leak: a refused creation leaves no sound and no
// memory, an accepted one (raw data: holding whole frames of it) gives every
// byte back when released.
#include "External/Src/Tonal/src/tonal_memory.h"
#include "External/Src/Tonal/src/tonal_soundi.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/FuzzTonal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Tonal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20))
        return 0;
    SystemI* sys = FuzzTonalSystem();
    const std::vector<uint8_t> bytes(data + 3, data + size);
    CreateSoundExInfo ex;
    memset(&ex, 0, sizeof(ex));
    ex.size = (int)sizeof(ex);
    ex.length = (unsigned int)bytes.size();
    ex.channels = data[0] % 8 + 1;
    ex.format = data[1] % 5 + 1;
    ex.defaultFrequency = 22050;
    ex.initialSubSound = (data[2] & 0x40) ? 1 : 0;
    unsigned int mode = TONAL_MODE_SOFTWARE | ((data[2] & 1) ? 0x10000000u : 0x800u);
    if (data[2] & 2)
        mode |= TONAL_MODE_LOOP_NORMAL;
    if (data[2] & 4)
        mode |= TONAL_MODE_3D;
    if (!(data[2] & 8))
        mode |= TONAL_MODE_OPENRAW;

    const int before = g_memPool.m_currentBytes;
    SoundI* sound = (SoundI*)0x1;
    const int result = sys->createSound((const char*)(bytes.empty() ? data : bytes.data()), mode, &ex, &sound);
    if (result != TONAL_OK) {
        FuzzCheck(sound == nullptr);
        FuzzCheck(g_memPool.m_currentBytes == before);
        return 0;
    }
    FuzzCheck(sound != nullptr);
    unsigned int frame = 0;
    FuzzCheck(SystemI::samplesToBytes(1, ex.channels, ex.format, &frame) == TONAL_OK && frame > 0);
    // Raw data is as long as its whole frames; a codec's file (a WAV, say) states its own
    // length, which need not match the bytes.
    if (mode & TONAL_MODE_OPENRAW)
        FuzzCheck(sound->m_length == (unsigned int)(bytes.size() / frame));
    unsigned int start = 0, end = 0;
    sound->getLoopPoints(&start, TONAL_TIMEUNIT_PCM, &end, TONAL_TIMEUNIT_PCM);
    FuzzCheck(sound->m_length == 0 || (start <= end && end < sound->m_length));
    FuzzCheck(sound->release(true) == TONAL_OK);
    FuzzCheck(g_memPool.m_currentBytes == before);
    return 0;
}
