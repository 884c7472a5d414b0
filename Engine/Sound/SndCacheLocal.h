// SndCacheLocal: the rules the sound file cache and its decode tasks share: the
// program's "AMP" trim header in front of MP3 data, whether a file streams, the
// budget from the machine's memory, and the trim of decoded PCM.
#pragma once

#include "Engine/Sound/SndLocal.h"

#include <cstdint>

// The optional header: "AMP", then little-endian u32 sample counts to drop at the start
// and at the end of the decoded sound.
constexpr uint32_t SND_AMP_HEADER_BYTES = 11;
struct SndAmpHeader {
    uint32_t startTrim;
    uint32_t endTrim;
    uint32_t headerBytes; // 11 when the header is there, else 0
};
// Any bytes: a file of more than 10 bytes that starts with "AMP" has the header.
SndAmpHeader SndCacheReadAmpHeader(const void* data, uint32_t size);

// Files of at most this many bytes are always decoded whole.
constexpr uint32_t SND_STREAM_MIN_BYTES = 0x40000;
// Whether a file streams: large files do, but looping sounds with trims, which are
// decoded whole so that the loop joins exactly.
bool SndCacheShouldStream(uint32_t fileBytes, const SndAmpHeader* header, uint32_t flags);

// The budget for a machine of that much physical memory: 16, 32 or 64 MiB.
uint32_t SndCacheBudgetFor(uint32_t totalPhysMb);
// Tests give the memory the next SndCacheSetBudget sees (0: ask the system).
void SndCacheSetMemoryForTests(uint32_t totalPhysMb);
uint32_t SndCacheGetLimit();

// Drops start and end trims (sample counts, each sample bitsPerSample / 8 bytes) from
// decoded PCM in place; the result is the bytes left. Each trim is rounded down to
// whole blocks, so channels keep their places, and together they never remove more
// than there is.
uint32_t SndTrimPcm(uint8_t* pcm, uint32_t bytes, const SndWaveFormat* format, uint32_t startTrim, uint32_t endTrim);
