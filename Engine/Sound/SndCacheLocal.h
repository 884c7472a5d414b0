// SndCacheLocal: the sound file cache's entries and the rules the cache and its decode
// tasks share: the program's "AMP" trim header in front of MP3 data, whether a file
// streams, the budget from the machine's memory, and the trim of decoded PCM.
#pragma once

#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/SndThreadLocal.h"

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

// Entries whose sounds still wait for their file, their decode or their stream.
unsigned SndCachePendingCount();

// ---- entries ----------------------------------------------------------------------------------
constexpr unsigned SND_CACHE_NAME_CHARS = 260;
// The flag bits that are part of an entry's key: the same file opened with other device
// capabilities is another entry.
constexpr uint32_t SND_CACHE_KEY_FLAGS = 0x700;

// One sound file opened with one set of device capabilities: a script, a sound decoded
// once into a device buffer that every player duplicates, or a streamed sound whose
// players each decode their own ring. Game thread only.
class CSndCacheImp {
public:
    CSndCacheImp(const char16_t* name, uint32_t flags);
    virtual ~CSndCacheImp();
    virtual void AddSound(CSoundImp* sound);
    virtual void RemoveSound(CSoundImp* sound);
    virtual void ReleaseStreamBytes();
    virtual const SndWaveFormat* GetFormat();
    virtual const char16_t* GetName();
    virtual uint32_t GetFlags();
    virtual DeviceSound GetBuffer(); // a duplicate of the decoded buffer, or 0
    virtual HDecodeTask CreateStreamTask(uint32_t soundFlags);
    virtual int PollStreamTask(HDecodeTask* task, DeviceSound* buffer, uint32_t* bytes, SndWaveFormat* format);
    virtual void ClearLoadable();
    virtual void AddStreamBytes(uint32_t bytes);
    virtual void TickFilter(uint32_t ms);
    virtual float GetLevel();
    virtual bool HasScript();

    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    THashLink m_hashLink;
    TList<CSoundImp> m_sounds;
    TLink m_lruLink;
    TLink m_pendingLink;
    HFile m_file = nullptr;
    uint32_t m_loadable = 1;
    SndWaveFormat m_format{};
    uint32_t m_flags;
    DeviceSound m_buffer = 0;
    uint64_t m_cacheBytes = 0;
    HSndScriptCode m_script = nullptr; // the script code of a compiled sound script
    const void* m_data = nullptr;      // the locked file contents
    uint32_t m_dataBytes = 0;
    uint32_t m_bufferSize = 0; // the decoded buffer, or a stream's ring
    HDecodeTask m_task = nullptr;
    SndFilter* m_filter = nullptr;
    SndFilter* m_filterChain = nullptr;
    float m_level = 0.0f;
    char16_t m_name[SND_CACHE_NAME_CHARS];
};
