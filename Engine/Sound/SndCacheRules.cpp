// SndCacheRules: the sound file cache's rules on file forms, streaming, its budget and
// the trims of decoded sound. The trims come from the file and are not trusted: they
// never move bytes outside the decoded PCM nor split a block between channels.
#include "Engine/Sound/SndCacheLocal.h"

#include "Base/Os/Posix/Exe/ExeHeap.h"

#include <cstring>

namespace {

uint32_t s_memoryForTests;
uint32_t s_cacheLimit = 0x4000000;

uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

SndAmpHeader SndCacheReadAmpHeader(const void* data, uint32_t size) {
    SndAmpHeader header{};
    const uint8_t* bytes = (const uint8_t*)data;
    if (!bytes || size < SND_AMP_HEADER_BYTES || memcmp(bytes, "AMP", 3) != 0)
        return header;
    header.startTrim = ReadU32(bytes + 3);
    header.endTrim = ReadU32(bytes + 7);
    header.headerBytes = SND_AMP_HEADER_BYTES;
    return header;
}

bool SndCacheShouldStream(uint32_t fileBytes, const SndAmpHeader* header, uint32_t flags) {
    if (fileBytes <= SND_STREAM_MIN_BYTES)
        return false;
    bool trimmed = header->startTrim || header->endTrim;
    bool loops = (flags & (SND_FLAG_LOOPING | SND_FLAG_DURATION)) != 0;
    return !(trimmed && loops);
}

uint32_t SndCacheBudgetFor(uint32_t totalPhysMb) {
    if (totalPhysMb < 272)
        return 0x1000000;
    if (totalPhysMb < 400)
        return 0x2000000;
    return 0x4000000;
}

void SndCacheSetMemoryForTests(uint32_t totalPhysMb) {
    s_memoryForTests = totalPhysMb;
}

void SndCacheSetBudget() {
    uint32_t mb = s_memoryForTests;
    if (!mb) {
        OsMemStatus status{};
        OsGetMemoryStatus(&status);
        mb = status.totalPhysMb;
    }
    s_cacheLimit = SndCacheBudgetFor(mb);
}

uint32_t SndCacheGetLimit() {
    return s_cacheLimit;
}

uint32_t SndTrimPcm(uint8_t* pcm, uint32_t bytes, const SndWaveFormat* format, uint32_t startTrim, uint32_t endTrim) {
    uint64_t sampleBytes = format->bitsPerSample / 8;
    uint64_t block = format->blockAlign ? format->blockAlign : 1;
    // A count times the sample size, in whole blocks: an odd count on stereo data would
    // otherwise swap left and right for the rest of the sound.
    uint64_t start = (uint64_t)startTrim * sampleBytes / block * block;
    uint64_t end = (uint64_t)endTrim * sampleBytes / block * block;
    if (start > bytes)
        start = bytes;
    if (end > bytes - start)
        end = bytes - start;
    uint32_t left = bytes - (uint32_t)start - (uint32_t)end;
    if (start && left)
        memmove(pcm, pcm + start, left);
    return left;
}
